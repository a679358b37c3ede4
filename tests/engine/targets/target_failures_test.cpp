// Bad inputs and refused outputs, through the driver: the file fails, nothing of its output is
// left, its input is unchanged, and the next file of the batch still converts.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "availability.h"
#include "engine/conversion.h"
#include "engine/targets/target_checks.h"
#include "support/fixtures.h"

namespace {

using fixtures::WavEncoding;
namespace fs = fixtures::fs;

constexpr bool CD_WAV_AVAILABLE = ARRAYS_AVAILABLE && SNDFILE_AVAILABLE && SOXR_AVAILABLE;

// A FLAC whose stream description is overwritten: no decoder can make sense of its frames.
fs::path make_damaged_flac(const fs::path& dir) {
    const auto wav = fixtures::make_wav(dir, "damaged_source.wav", 44100, 2, WavEncoding::pcm16);
    const auto flac = fixtures::make_flac(wav, dir / "damaged.flac");
    fs::remove(wav);
    std::string bytes = fixtures::read_bytes(flac);
    for (std::size_t i = 8; i < 42; ++i) bytes[i] = '\xFF';  // the STREAMINFO block's body
    fixtures::write_bytes(flac, bytes);
    return flac;
}

// A WAV cut off inside its header.
fs::path make_truncated_wav(const fs::path& dir) {
    const auto wav = fixtures::make_wav(dir, "truncated.wav", 44100, 2, WavEncoding::pcm16);
    fixtures::write_bytes(wav, fixtures::read_bytes(wav).substr(0, 30));
    return wav;
}

// An ALAC M4A whose decoder configuration is zeroed: the container opens, the audio does not
// decode.
fs::path make_undecodable_m4a(const fs::path& dir) {
    const auto wav =
        fixtures::make_wav(dir, "undecodable_source.wav", 44100, 2, WavEncoding::pcm16);
    const auto m4a = fixtures::make_alac(wav, dir / "undecodable.m4a");
    fs::remove(wav);
    std::string bytes = fixtures::read_bytes(m4a);
    const std::size_t entry = bytes.find("alac");
    const std::size_t config = bytes.find("alac", entry + 4);
    if (config == std::string::npos) throw std::runtime_error("no ALAC configuration found");
    for (std::size_t i = config + 4; i < config + 28; ++i) bytes[i] = '\0';
    fixtures::write_bytes(m4a, bytes);
    return m4a;
}

struct BadInputCase {
    const char* name;
    std::function<fs::path(const fs::path&)> make;
    const char* format;
    friend std::ostream& operator<<(std::ostream& out, const BadInputCase& c) {
        return out << c.name;
    }
};

class BadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, FailsLeavesNothingAndTheBatchGoesOn) {
    const BadInputCase& c = GetParam();
    fixtures::TempDir dir;
    const fs::path bad = c.make(dir.path());
    const std::string bad_bytes = fixtures::read_bytes(bad);
    const auto good = fixtures::make_wav(dir.path(), "good.wav", 48000, 2, WavEncoding::pcm24, 0.2);
    const auto good_input =
        std::string(c.format) == "flac" ? good : fixtures::make_flac(good, dir / "good.flac");

    testing::internal::CaptureStdout();  // the CD WAV error line
    const ConversionResult failed =
        convert_file(bad.string(), *parse_format(c.format), std::nullopt);
    testing::internal::GetCapturedStdout();
    const ConversionResult next =
        convert_file(good_input.string(), *parse_format(c.format), std::nullopt);

    EXPECT_FALSE(failed.success);
    EXPECT_FALSE(failed.skipped);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->rfind("Conversion failed: ", 0), 0u) << *failed.error;
    EXPECT_GT(failed.error->size(), std::string("Conversion failed: ").size());
    EXPECT_FALSE(fs::exists(dir / failed.output_file)) << failed.output_file;
    EXPECT_EQ(fixtures::read_bytes(bad), bad_bytes);
    const bool next_can_convert = std::string(c.format) != "cd_wav" || CD_WAV_AVAILABLE;
    EXPECT_EQ(next.success, next_can_convert) << next.error.value_or("");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BadInput,
    ::testing::Values(BadInputCase{"damaged_flac_to_wav", make_damaged_flac, "wav"},
                      BadInputCase{"damaged_flac_to_cd_wav", make_damaged_flac, "cd_wav"},
                      BadInputCase{"damaged_flac_to_alac", make_damaged_flac, "alac"},
                      BadInputCase{"truncated_wav_to_flac", make_truncated_wav, "flac"},
                      BadInputCase{"truncated_wav_to_cd_wav", make_truncated_wav, "cd_wav"},
                      BadInputCase{"truncated_wav_to_alac", make_truncated_wav, "alac"},
                      BadInputCase{"undecodable_m4a_to_wav", make_undecodable_m4a, "wav"},
                      BadInputCase{"undecodable_m4a_to_cd_wav", make_undecodable_m4a, "cd_wav"},
                      BadInputCase{"undecodable_m4a_to_flac", make_undecodable_m4a, "flac"}),
    [](const auto& info) { return std::string(info.param.name); });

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
    EXPECT_FALSE(result.success);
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
        const std::string report =
            std::string(result.success ? "1" : "0") + result.error.value_or("");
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
    result.success = report[0] == '1';
    if (report.size() > 1) result.error = report.substr(1);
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
    EXPECT_FALSE(result.success);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_NE(result.error->find("Permission denied"), std::string::npos) << *result.error;
    EXPECT_TRUE(fs::is_empty(locked));
}

}  // namespace
