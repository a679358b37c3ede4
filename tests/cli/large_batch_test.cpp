// Batches far longer than the limit of open files: a run keeps a few descriptors and temporary
// files per worker, whatever the length of its list (an album held for ReplayGain too), and a run
// killed in the middle leaves at most the temporary files of the files it was converting.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "availability.h"
#include "support/fixtures.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The limit of open files the runs here get, soft and hard: far below the lists' lengths.
constexpr int kOpenFiles = 256;

// `count` names t0000.wav, t0001.wav... in folder, hard links of one short WAV.
std::vector<std::string> make_many(const fs::path& folder, int count, double seconds = 0.05) {
    fs::create_directories(folder);
    const fs::path first =
        fixtures::make_wav(folder, "t0000.wav", 44100, 2, fixtures::WavEncoding::pcm16, seconds);
    std::vector<std::string> names = {"t0000.wav"};
    for (int i = 1; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "t%04d.wav", i);
        fs::create_hard_link(first, folder / name);
        names.emplace_back(name);
    }
    return names;
}

// The most descriptors and temporary files seen while a run went on.
struct Sampled {
    int status = -1;
    std::string out;
    long most_descriptors = 0;
    long most_temporary_files = 0;
};

long count_entries(const fs::path& folder, const std::string& ending) {
    long count = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().ends_with(ending)) ++count;
    return count;
}

// The temporary files in folder now. A listing of a busy folder takes a while, and a worker may
// make and rename several temporary files meanwhile, each seen where the listing passed it: only
// those still there once the listing is done count, which no worker has more than one of.
long count_temporary_files(const fs::path& folder) {
    std::vector<fs::path> listed;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().ends_with(".part")) listed.push_back(it->path());
    return std::count_if(listed.begin(), listed.end(), [](const fs::path& path) {
        std::error_code missing;
        return fs::exists(fs::symlink_status(path, missing));
    });
}

struct StartedRun {
    pid_t pid = -1;
    fs::path out_file;
};

// Starts peldora-cli in folder under the limit of open files, its standard output into a file.
StartedRun start_limited(const fs::path& folder, const std::vector<std::string>& args) {
    StartedRun run{.pid = -1, .out_file = folder / ".stdout"};
    std::vector<std::string> command = {
        "sh",
        "-c",
        R"(ulimit -n "$0" && cd "$1" && out="$2" && shift 2 && exec "$@" >"$out" 2>&1)",
        std::to_string(kOpenFiles),
        folder.string(),
        run.out_file.string()};
    command.emplace_back(PELDORA_CLI);
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (std::string& arg : command) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&run.pid, "sh", nullptr, nullptr, argv.data(), environ) != 0) run.pid = -1;
    return run;
}

// Samples the run's descriptors (its /proc entry: sh exec'd peldora-cli) and the temporary files
// in `watched` until it ends, or until `stop_when` says so; then answers what it saw.
Sampled sample_until(const StartedRun& run, const fs::path& watched,
                     const std::function<bool()>& stop_when = {}) {
    Sampled seen;
    const fs::path descriptors = "/proc/" + std::to_string(run.pid) + "/fd";
    for (;;) {
        int status = 0;
        if (waitpid(run.pid, &status, WNOHANG) == run.pid) {
            seen.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (stop_when && stop_when()) break;
        seen.most_descriptors = std::max(seen.most_descriptors, count_entries(descriptors, ""));
        seen.most_temporary_files =
            std::max(seen.most_temporary_files, count_temporary_files(watched));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    seen.out = fixtures::read_bytes(run.out_file);
    return seen;
}

std::string tail_of(const std::string& text) {
    return text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
}

// The run ended well and its summary counts every one of its files converted.
void expect_every_file_ok(const Sampled& seen, std::size_t files) {
    EXPECT_EQ(seen.status, 0) << tail_of(seen.out);
    EXPECT_NE(
        seen.out.find("Completed: Success=" + std::to_string(files) + ", Failed=0, Skipped=0"),
        std::string::npos)
        << tail_of(seen.out);
}

// The outputs in folder, by name.
std::vector<std::string> outputs_in(const fs::path& folder) {
    std::vector<std::string> outputs;
    for (const std::string& name : fixtures::names_in(folder))
        if (name.ends_with(".flac") && !name.starts_with(".")) outputs.push_back(name);
    return outputs;
}

// Whether flac -t finds every one of them whole.
int flac_test_all(const fs::path& folder, const std::vector<std::string>& names) {
    std::vector<std::string> command = {"flac", "-s", "-t"};
    for (const std::string& name : names) command.push_back((folder / name).string());
    return fixtures::run_command(command);
}

// At most this many descriptors for a run of `jobs` workers: the standard three, the program's
// own few, and a handful per worker (its source, its output's temporary file and lock, a tag
// reader's file).
long descriptor_bound(int jobs) {
    return 16 + 6L * jobs;
}

constexpr int kJobs = 2;

// Lists far longer than the limit of open files either way; shorter where every file goes through
// an ffmpeg of its own (a build without libsndfile), which costs a process per file.
constexpr int scaled(int in_process, int through_ffmpeg) {
    return SNDFILE_AVAILABLE ? in_process : through_ffmpeg;
}

TEST(LargeBatch, ThreeThousandFilesUnderALimitOf256OpenFiles) {
    fixtures::TempDir dir;
    const std::vector<std::string> names = make_many(dir / "in", scaled(3000, 400));
    const StartedRun run =
        start_limited(dir.path(), {"--to", "flac", "--out", "out", "--jobs", "2", "in"});
    ASSERT_GT(run.pid, 0);
    const Sampled seen = sample_until(run, dir / "out");
    expect_every_file_ok(seen, names.size());
    // One per worker at a time; the bound leaves as many again of room.
    EXPECT_LE(seen.most_temporary_files, 2 * kJobs) << "one temporary file per worker";
    EXPECT_LE(seen.most_descriptors, descriptor_bound(kJobs));
    RecordProperty("most_descriptors", static_cast<int>(seen.most_descriptors));
    RecordProperty("most_temporary_files", static_cast<int>(seen.most_temporary_files));
    EXPECT_EQ(outputs_in(dir / "out").size(), names.size());
    EXPECT_EQ(count_entries(dir / "out", ".part"), 0);
}

// Killed in the middle of a long batch, a run leaves at most its workers' temporary files and
// nothing partial under a final name; the same batch again with --existing skip completes it.
TEST(LargeBatch, AKilledRunLeavesOnlyItsWorkersTemporaryFilesAndARerunCompletesIt) {
    fixtures::TempDir dir;
    const std::vector<std::string> names = make_many(dir / "in", scaled(600, 300));
    const std::vector<std::string> args = {"--to", "flac",       "--out", "out", "--jobs",
                                           "2",    "--existing", "skip",  "in"};
    const StartedRun run = start_limited(dir.path(), args);
    ASSERT_GT(run.pid, 0);
    const Sampled seen = sample_until(
        run, dir / "out", [&] { return count_entries(dir / "out", ".flac") >= scaled(200, 100); });
    ASSERT_EQ(seen.status, -1) << "the run ended before it could be killed";
    kill(run.pid, SIGKILL);
    int status = 0;
    waitpid(run.pid, &status, 0);
    EXPECT_LE(count_entries(dir / "out", ".part"), kJobs) << "one temporary file per worker";
    const std::vector<std::string> kept = outputs_in(dir / "out");
    EXPECT_LT(kept.size(), names.size());
    EXPECT_EQ(flac_test_all(dir / "out", kept), 0) << "every file under a final name is whole";

    const StartedRun again = start_limited(dir.path(), args);
    ASSERT_GT(again.pid, 0);
    const Sampled rerun = sample_until(again, dir / "out");
    EXPECT_EQ(rerun.status, 0) << tail_of(rerun.out);
    const std::string summary = "Completed: Success=" + std::to_string(names.size() - kept.size()) +
                                ", Failed=0, Skipped=" + std::to_string(kept.size());
    EXPECT_NE(rerun.out.find(summary), std::string::npos) << summary << "\n" << tail_of(rerun.out);
    const std::vector<std::string> all = outputs_in(dir / "out");
    EXPECT_EQ(all.size(), names.size());
    EXPECT_EQ(flac_test_all(dir / "out", all), 0);
}

// One folder of 1,500 untagged files is one ReplayGain album: every track waits for the last,
// without a descriptor each, and each gets the album's gain.
TEST(LargeBatch, AReplayGainAlbumOf1500TracksUnderALimitOf256OpenFiles) {
    fixtures::TempDir dir;
    // Long enough to be measured: loudness is gated in blocks of 0.4 s.
    const std::vector<std::string> names = make_many(dir / "in", scaled(1500, 300), 0.5);
    const StartedRun run = start_limited(
        dir.path(), {"--to", "flac", "--out", "out", "--jobs", "2", "--replaygain", "in"});
    ASSERT_GT(run.pid, 0);
    const Sampled seen = sample_until(run, dir / "out");
    expect_every_file_ok(seen, names.size());
    EXPECT_LE(seen.most_descriptors, descriptor_bound(kJobs));
    RecordProperty("most_descriptors", static_cast<int>(seen.most_descriptors));
    RecordProperty("most_temporary_files", static_cast<int>(seen.most_temporary_files));

    const std::vector<std::string> outputs = outputs_in(dir / "out");
    ASSERT_EQ(outputs.size(), names.size());
    EXPECT_EQ(fixtures::names_in(dir / "out").size(), names.size()) << "nothing else is left";
    if (!TAGGER_AVAILABLE) return;  // a build without a tag library writes no tags
    // metaflac reads the album gain back from every track: the same for all of them.
    std::vector<std::string> command = {"metaflac", "--show-tag=REPLAYGAIN_ALBUM_GAIN"};
    for (const std::string& name : outputs) command.push_back((dir / "out" / name).string());
    std::istringstream lines(fixtures::command_output(command));
    std::set<std::string> gains;
    std::size_t tracks = 0;
    for (std::string line; std::getline(lines, line); ++tracks) {
        const std::size_t at = line.find("REPLAYGAIN_ALBUM_GAIN=");
        gains.insert(at == std::string::npos ? "none" : line.substr(at));
    }
    EXPECT_EQ(tracks, names.size());
    ASSERT_EQ(gains.size(), 1u);
    EXPECT_TRUE(gains.begin()->ends_with(" dB")) << *gains.begin();
}

}  // namespace
