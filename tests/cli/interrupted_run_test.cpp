// Runs that end the hard way: peldora-cli killed with SIGKILL in the middle of a file (as a crash
// or a power cut would end it) leaves nothing under the output's final name, and the same batch
// again converts that file whole; two batches into one folder at the same time never share a
// name.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <string_view>
#include <thread>

#include "availability.h"
#include "cli_run.h"
#include "support/fixtures.h"
#include "support/fuse_mount.h"
#include "tools/tool_runner.h"

namespace {

namespace fs = std::filesystem;

// A long stereo sine made by ffmpeg: too long to convert before the test can kill the run.
fs::path make_long_source(const fs::path& path, int seconds) {
    const std::string codec = path.extension() == ".flac" ? "flac" : "pcm_s24le";
    EXPECT_EQ(fixtures::run_command(
                  {"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                   "sine=frequency=997:sample_rate=96000:duration=" + std::to_string(seconds),
                   "-ac", "2", "-c:a", codec, "-sample_fmt", "s32", tool_path_arg(path.string())}),
              0);
    return path;
}

// The MD5 of every sample as ffmpeg decodes it, as 32-bit integers: equal for the same audio in
// any of the containers.
std::string audio_md5(const fs::path& path) {
    return fixtures::command_output({"ffmpeg", "-v", "error", "-i", tool_path_arg(path.string()),
                                     "-map", "0:a:0", "-c:a", "pcm_s32le", "-f", "md5", "-"});
}

struct KillCase {
    const char* name;
    const char* source;  // its file name: the extension says what it is
    const char* format;
    const char* output;
};

void PrintTo(const KillCase& c, std::ostream* out) {
    *out << c.name;
}

class KilledRun : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledRun, LeavesNothingUnderTheFinalNameAndTheSameBatchAgainConvertsItWhole) {
    const KillCase& c = GetParam();
    fixtures::TempDir dir;
    const fs::path source = make_long_source(dir / c.source, 120);
    const fs::path output = dir / "out" / c.output;
    const fs::path temporary = dir / "out" / ("." + std::string(c.output) + ".part");
    const std::vector<std::string> args = {"--to",       c.format, "--out", "out",
                                           "--existing", "skip",   c.source};

    const pid_t run = start_cli(dir.path(), args);
    // Killed once the output is well under way.
    int status = 0;
    bool ended = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code ignored;
    while (fs::file_size(temporary, ignored) < (1 << 20) || ignored) {
        if (waitpid(run, &status, WNOHANG) == run) {
            ended = true;
            break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), give_up);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(ended) << "the run ended before it could be killed";
    kill(run, SIGKILL);
    waitpid(run, &status, 0);
    // The sh of start_cli exec'd peldora-cli, so the kill reached it; ffmpeg children it started
    // may still write to their file, which only ever has the temporary name.
    EXPECT_FALSE(fs::exists(output)) << "a part of the output under its final name";
    EXPECT_TRUE(fs::exists(temporary));

    const CliRun again = run_cli(dir.path(), args);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_NE(again.out.find("       ... OK\n"), std::string::npos) << again.out;
    EXPECT_EQ(audio_md5(output), audio_md5(source));
    EXPECT_FALSE(fs::exists(temporary)) << "the leftover is removed when its name is needed";
    if (std::string(c.format) == "flac") {
        EXPECT_EQ(fixtures::run_command({"flac", "-s", "-t", output.string()}), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(EachWriter, KilledRun,
                         ::testing::Values(KillCase{"libflac_encoder", "long.wav", "flac",
                                                    "long.flac"},
                                           KillCase{"wav_writer", "long.flac", "wav", "long.wav"},
                                           KillCase{"ffmpeg_alac", "long.wav", "alac", "long.m4a"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two batches of the same files into one folder, at once: every output is whole, and no two
// share a name.
TEST(ConcurrentRuns, TwoBatchesIntoOneFolderGiveDistinctWholeFiles) {
    fixtures::TempDir dir;
    std::vector<std::string> names;
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) {
        fixtures::make_wav(dir.path(), name, 48000, 2, fixtures::WavEncoding::pcm24, 3);
        names.emplace_back(name);
    }
    std::vector<std::string> args = {"--to", "flac", "--out", "out", "--jobs", "2"};
    args.insert(args.end(), names.begin(), names.end());
    fs::create_directory(dir / "out");
    const std::vector<pid_t> runs = {start_cli(dir.path(), args), start_cli(dir.path(), args)};
    for (const pid_t run : runs) {
        int status = 0;
        waitpid(run, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (const std::string& name : names) {
        const std::string stem = fs::path(name).stem().string();
        for (const std::string& output : {stem + ".flac", stem + "_2.flac"})
            EXPECT_EQ(audio_md5(dir / "out" / output), audio_md5(dir / name)) << output;
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "out")) ++files;
    EXPECT_EQ(files, 2 * names.size()) << "no temporary file is left";
}

// A batch larger than a low soft limit of open files (1024 on many desktops, 128 here) converts
// every file: an output holds a descriptor only while it is written.
TEST(ConcurrentRuns, ABatchLargerThanTheSoftLimitOfOpenFiles) {
    fixtures::TempDir dir;
    fs::create_directory(dir / "in");
    for (int i = 0; i < 300; ++i)
        fixtures::make_wav(dir / "in", "t" + std::to_string(i) + ".wav", 8000, 1,
                           fixtures::WavEncoding::pcm16, 0.01);
    const ToolResult run =
        run_tool({"sh", "-c", R"(ulimit -Sn 128 && cd "$0" && exec "$1" --to flac --out out in)",
                  dir.path().string(), PELDORA_CLI});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_NE(run.output.find("Completed: Success=300, Failed=0, Skipped=0"), std::string::npos)
        << run.output.substr(run.output.size() > 2000 ? run.output.size() - 2000 : 0);
}

// The largest file the run has open that has no name: on a FUSE destination the output is
// written there first.
std::uintmax_t unnamed_output_size(pid_t run) {
    std::uintmax_t largest = 0;
    std::error_code error;
    const fs::path descriptors = "/proc/" + std::to_string(run) + "/fd";
    for (fs::directory_iterator it(descriptors, error), end; !error && it != end;
         it.increment(error)) {
        const std::string target = fs::read_symlink(it->path(), error).string();
        if (error || !std::string_view(target).ends_with(" (deleted)")) continue;
        largest = std::max(largest, fs::file_size(it->path(), error));
    }
    return largest;
}

class KilledRunOnFuse : public ::testing::TestWithParam<fixtures::FuseKind> {};

// Killed while its output is written (locally, on a FUSE destination), the run leaves nothing
// under the final name; the same run again converts the file whole and leaves no temporary file.
TEST_P(KilledRunOnFuse, LeavesNothingUnderTheFinalNameAndTheSameRunAgainConvertsItWhole) {
    fixtures::TempDir dir;
    fixtures::FuseMount mount(GetParam(), dir.path(), 256u << 20);
    PELDORA_SKIP_WITHOUT_MOUNT(mount);
    const fs::path source = make_long_source(dir / "long.wav", 120);
    const fs::path output = mount.root() / "long.flac";
    const std::vector<std::string> args = {"--to",       "flac", "--out",   mount.root().string(),
                                           "--existing", "skip", "long.wav"};

    const pid_t run = start_cli(dir.path(), args);
    ASSERT_GT(run, 0);
    int status = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (unnamed_output_size(run) < (1 << 20)) {
        ASSERT_NE(waitpid(run, &status, WNOHANG), run) << "the run ended before it could be killed";
        ASSERT_LT(std::chrono::steady_clock::now(), give_up);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(run, SIGKILL);
    waitpid(run, &status, 0);
    EXPECT_FALSE(fs::exists(output)) << "a part of the output under its final name";

    const CliRun again = run_cli(dir.path(), args);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_NE(again.out.find("       ... OK\n"), std::string::npos) << again.out;
    EXPECT_EQ(fixtures::run_command({"flac", "-s", "-t", output.string()}), 0);
    EXPECT_EQ(audio_md5(output), audio_md5(source));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(mount.root()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"long.flac"}) << "no temporary file is left";
}

// Two runs of the same files into one folder of a FUSE destination, at once: every output is
// whole, and no two share a name, although the file system has no rename that never replaces.
TEST_P(KilledRunOnFuse, TwoRunsAtOnceTakeDistinctNames) {
    fixtures::TempDir dir;
    fixtures::FuseMount mount(GetParam(), dir.path());
    PELDORA_SKIP_WITHOUT_MOUNT(mount);
    std::vector<std::string> args = {"--to", "flac", "--out", mount.root().string()};
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        fixtures::make_wav(dir.path(), name, 48000, 2, fixtures::WavEncoding::pcm24, 2);
        args.emplace_back(name);
    }
    const std::vector<pid_t> runs = {start_cli(dir.path(), args), start_cli(dir.path(), args)};
    for (const pid_t run : runs) {
        int status = 0;
        ASSERT_EQ(waitpid(run, &status, 0), run);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(mount.root())) ++files;
    EXPECT_EQ(files, 6u) << "two outputs of each file, and no temporary file";
    for (const std::string stem : {"a", "b", "c"})
        for (const std::string& output : {stem + ".flac", stem + "_2.flac"})
            EXPECT_EQ(audio_md5(mount.root() / output), audio_md5(dir / (stem + ".wav"))) << output;
}

INSTANTIATE_TEST_SUITE_P(Mounts, KilledRunOnFuse,
                         ::testing::Values(fixtures::FuseKind::exfat, fixtures::FuseKind::fat32,
                                           fixtures::FuseKind::ntfs_windows_names),
                         [](const auto& info) { return fixtures::kind_name(info.param); });

}  // namespace
