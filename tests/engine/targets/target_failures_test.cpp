// Conversions ended from outside, through the driver: by a stop, a full disk or an output folder
// without write rights. The file fails or is cancelled, nothing of its output is left, and a
// failure gives the system's reason.

#include <gtest/gtest.h>

#include <optional>
#include <stop_token>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "availability.h"
#include "engine/conversion.h"
#include "engine/conversion_log.h"
#include "engine/targets/target_checks.h"
#include "support/fixtures.h"

namespace {

using fixtures::WavEncoding;
namespace fs = fixtures::fs;

class StoppedRun : public ::testing::TestWithParam<const char*> {};

// The window ends a run when it is closed: the conversion stops and its output goes.
TEST_P(StoppedRun, EndsTheConversionAndRemovesTheOutput) {
    fixtures::TempDir dir;
    const auto wav = fixtures::make_wav(dir.path(), "song.wav", 96000, 2, WavEncoding::pcm24, 0.2);
    const std::string format = GetParam();
    const auto input = format == "flac" ? wav : fixtures::make_flac(wav, dir / "song.flac");
    std::stop_source stop;
    stop.request_stop();

    const ConversionResult result =
        convert_file(input.string(), *parse_format(format), std::nullopt, stop.get_token());
    EXPECT_NE(result.status, ConversionStatus::ok);
    EXPECT_FALSE(fs::exists(dir / result.output_file)) << result.output_file;
}

INSTANTIATE_TEST_SUITE_P(Formats, StoppedRun, ::testing::Values("wav", "cd_wav", "flac", "alac"),
                         [](const auto& info) { return std::string(info.param); });

class FullDisk : public ::testing::TestWithParam<const char*> {};

// /dev/full answers every write with "No space left on device": the reason reaches the answer.
TEST_P(FullDisk, FailsWithTheSystemsReason) {
    if (!SNDFILE_AVAILABLE) GTEST_SKIP() << "ffmpeg writes these outputs in this build";
    const std::string format = GetParam();
    if (format == "cd_wav" && !CD_WAV_AVAILABLE) GTEST_SKIP() << "no CD WAV in this build";
    fixtures::TempDir dir;
    const auto wav = fixtures::make_wav(dir.path(), "song.wav", 48000, 2, WavEncoding::pcm24, 0.5);
    const auto flac = fixtures::make_flac(wav, dir / "song.flac");
    const std::string input = (format == "flac" ? wav : flac).string();
    const TargetOutcome outcome =
        target_checks::run_target(*parse_format(format), input, "/dev/full");
    ASSERT_TRUE(outcome.failure);
    EXPECT_NE(outcome.failure->find("No space left on device"), std::string::npos)
        << *outcome.failure;
}

// The in-process writers; ffmpeg's MP4 muxer gives its own reason there ("Invalid argument").
INSTANTIATE_TEST_SUITE_P(Targets, FullDisk, ::testing::Values("wav", "cd_wav", "flac"),
                         [](const auto& info) { return std::string(info.param); });

// Runs convert_file in a child process; root writes anywhere, so the child drops to "nobody".
ConversionResult convert_without_privileges(const fs::path& input, const fs::path& out_dir) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        const ConversionResult result =
            convert_file(input.string(), FormatType::flac, out_dir.string());
        const std::string report = std::string(result.status == ConversionStatus::ok ? "1" : "0") +
                                   result.reason.value_or("");
        const bool written =
            write(pipe_fds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
        _exit(written ? 0 : 3);
    }
    close(pipe_fds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(got));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.empty())
        throw std::runtime_error("the unprivileged conversion did not report");
    ConversionResult result;
    result.status = report[0] == '1' ? ConversionStatus::ok : ConversionStatus::failed;
    if (report.size() > 1) result.reason = report.substr(1);
    return result;
}

TEST(OutputFolder, WithoutWriteRightsFailsWithTheSystemsMessage) {
    fixtures::TempDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    const auto wav = fixtures::make_wav(dir.path(), "song.wav", 44100, 2, WavEncoding::pcm16, 0.1);
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);

    const ConversionResult result = convert_without_privileges(wav, locked);
    EXPECT_NE(result.status, ConversionStatus::ok);
    ASSERT_TRUE(result.reason.has_value());
    EXPECT_NE(result.reason->find("Permission denied"), std::string::npos) << *result.reason;
    EXPECT_TRUE(fs::is_empty(locked));
}

}  // namespace
