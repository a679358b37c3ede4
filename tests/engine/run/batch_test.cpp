// A batch: names planned in list order whatever the number of workers, results handed on in
// list order, progress within a file, and a stop that leaves nothing partial.
#include "engine/batch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sched.h>

#include "availability.h"
#include "run/scheduler.h"
#include "support/fixtures.h"
#include "support/inspected_inputs.h"

namespace {

namespace fs = std::filesystem;
using fixtures::WavEncoding;

struct Recorded {
    std::mutex mutex;
    std::vector<int> order;
    std::vector<ConversionResult> results;
    std::vector<double> fractions;
};

BatchCallbacks recording(Recorded& record) {
    BatchCallbacks callbacks;
    callbacks.on_result = [&record](int index, const PlannedConversion& file) {
        std::lock_guard lock(record.mutex);
        record.order.push_back(index);
        record.results.push_back(file.result);
    };
    callbacks.on_progress = [&record](double fraction) {
        std::lock_guard lock(record.mutex);
        record.fractions.push_back(fraction);
    };
    return callbacks;
}

// A process held to fewer cores than the machine has (taskset, a container's limit) plans a
// worker for each core it may run on, not for each of the machine's.
TEST(Batch, DefaultJobsAreTheCoresTheProcessMayRunOn) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int jobs_on_one = default_jobs();
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);

    EXPECT_EQ(jobs_on_one, 1);
    EXPECT_EQ(default_jobs(), CPU_COUNT(&allowed));
}

// a.wav and a.flac both map to a.m4a: the first in the list gets it, the second a_2.m4a, with one
// worker or four, and a dry run plans the same names without creating any.
TEST(Batch, CollidingOutputsAreNamedInListOrder) {
    for (const int jobs : {1, 4}) {
        fixtures::TempDir dir;
        const auto wav = fixtures::make_wav(dir.path(), "a.wav", 44100, 2, WavEncoding::pcm16, 2);
        const auto other =
            fixtures::make_wav(dir.path(), "other.wav", 48000, 1, WavEncoding::pcm24, 0.1);
        const auto flac = fixtures::make_flac(other, dir / "a.flac");
        const auto inputs = fixtures::inspected({wav, flac});

        const auto dry = plan_batch(inputs, FormatType::alac, std::nullopt, {}, Planning::dry_run);
        ASSERT_EQ(dry.size(), 2u);
        EXPECT_EQ(dry[0].result.output_file, "a.m4a");
        EXPECT_EQ(dry[1].result.output_file, "a_2.m4a");
        EXPECT_FALSE(fs::exists(dir / "a.m4a"));
        EXPECT_FALSE(fs::exists(dir / "a_2.m4a"));

        Recorded record;
        const RunCounts counts = run_batch(plan_batch(inputs, FormatType::alac, std::nullopt), jobs,
                                           {}, recording(record));
        EXPECT_EQ(counts.success, 2) << jobs;
        EXPECT_EQ(fixtures::decode_s32(dir / "a.m4a"), fixtures::decode_s32(wav)) << jobs;
        EXPECT_EQ(fixtures::decode_s32(dir / "a_2.m4a"), fixtures::decode_s32(flac)) << jobs;
    }
}

// With skip, only names that existed before the batch skip a file: the second of two files that
// map to a.m4a still gets a_2.m4a, and a second run, dry or real, skips both.
TEST(Batch, SkipLeavesOutWhatExistedBeforeTheBatch) {
    fixtures::TempDir dir;
    const auto wav = fixtures::make_wav(dir.path(), "a.wav", 44100, 2, WavEncoding::pcm16, 0.1);
    const auto flac = fixtures::make_flac(
        fixtures::make_wav(dir.path(), "other.wav", 48000, 1, WavEncoding::pcm24, 0.1),
        dir / "a.flac");
    const auto inputs = fixtures::inspected({wav, flac});
    ConversionOptions skip;
    skip.existing = ExistingOutput::skip;

    const auto first = plan_batch(inputs, FormatType::alac, std::nullopt, skip);
    EXPECT_EQ(first[0].result.output_file, "a.m4a");
    EXPECT_EQ(first[1].result.output_file, "a_2.m4a");
    EXPECT_EQ(run_batch(first, 2, {}, {}).success, 2);
    const std::string converted = fixtures::read_bytes(dir / "a.m4a");

    for (const Planning planning : {Planning::dry_run, Planning::conversion}) {
        const auto again = plan_batch(inputs, FormatType::alac, std::nullopt, skip, planning);
        for (const PlannedConversion& file : again) {
            EXPECT_EQ(file.result.status, ConversionStatus::skipped);
            EXPECT_EQ(file.result.reason, "Output exists");
            EXPECT_EQ(file.result.output_file, "a.m4a");
            EXPECT_FALSE(file.output);
        }
    }
    EXPECT_FALSE(fs::exists(dir / "a_3.m4a"));
    EXPECT_EQ(fixtures::read_bytes(dir / "a.m4a"), converted);
}

// The first file is held at its first report of progress, in the middle of its audio, until the
// bar has shown that part of it and the three short files after it are finished. Their results
// still come after its own, in list order, and the bar moved within the long file.
TEST(Batch, ResultsComeInListOrderAndProgressMovesWithinAFile) {
    fixtures::TempDir dir;
    std::vector<fs::path> paths = {
        fixtures::make_wav(dir.path(), "long.wav", 44100, 2, WavEncoding::pcm16, 2)};
    for (const char* name : {"b.wav", "c.wav", "d.wav"})
        paths.push_back(fixtures::make_wav(dir.path(), name, 44100, 2, WavEncoding::pcm16, 0.1));
    paths.push_back(fixtures::make_flac(paths[1], dir / "e.flac"));  // skipped: same format
    const std::vector<InputFile> inputs = fixtures::inspected(paths);
    const long long long_frames = inputs[0].stream->frames.value_or(0);
    // The most the bar shows without any of the long file: the three short files done.
    const double short_files_done = 0.3 / 2.3;

    Recorded record;
    BatchCallbacks callbacks = recording(record);
    std::mutex mutex;
    std::condition_variable changed;
    bool long_file_shown = false;
    callbacks.on_progress = [&](double fraction) {
        {
            std::lock_guard lock(record.mutex);
            record.fractions.push_back(fraction);
        }
        std::lock_guard lock(mutex);
        if (fraction > short_files_done + 0.01 && fraction < 1) long_file_shown = true;
        changed.notify_all();
    };
    const auto short_files_finished = [&dir] {
        return fs::exists(dir / "b.flac") && fs::exists(dir / "c.flac") &&
               fs::exists(dir / "d.flac");
    };
    bool held = false;
    bool shown_while_held = false;
    bool finished_while_held = false;
    BatchHooks hooks;
    hooks.frames_done = [&](int index, long long frames) {
        if (index != 0 || held || frames <= 0 || frames >= long_frames) return;
        held = true;
        std::unique_lock lock(mutex);
        // Not a measure of speed, only a way out should the bar never show the long file.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(long_file_shown && short_files_finished()) &&
               std::chrono::steady_clock::now() < give_up)
            changed.wait_for(lock, std::chrono::milliseconds(10));
        shown_while_held = long_file_shown;
        finished_while_held = short_files_finished();
    };

    const RunCounts counts =
        run_batch(plan_batch(inputs, FormatType::flac, std::nullopt), 3, {}, callbacks, hooks);
    EXPECT_EQ(record.order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(counts.success, 4);
    EXPECT_EQ(counts.skipped, 1);
    ASSERT_FALSE(record.fractions.empty());
    EXPECT_DOUBLE_EQ(record.fractions.back(), 1.0);
    for (std::size_t i = 1; i < record.fractions.size(); ++i)
        EXPECT_GE(record.fractions[i], record.fractions[i - 1]);
    // Every build pumps blocks (through ffmpeg's pipes without libsndfile), so each reports.
    EXPECT_TRUE(held) << "the long file reported no progress before its end";
    EXPECT_TRUE(shown_while_held) << "the bar did not show the long file part done";
    EXPECT_TRUE(finished_while_held) << "the short files did not finish meanwhile";
}

// A run keeps nothing of a file once its result is handed on: the plans of the files before it
// hold none of the batch's template any more, while each file still comes whole to its callback.
// The template is parsed once for the batch, not copied into every file.
TEST(Batch, AFinishedFileLetsGoOfItsPlanOnceHandedOn) {
    fixtures::TempDir dir;
    std::vector<fs::path> paths;
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"})
        paths.push_back(fixtures::make_wav(dir.path(), name, 44100, 2, WavEncoding::pcm16, 0.1));
    ConversionOptions options;
    options.name_template = std::make_shared<const NameTemplate>(*parse_name_template("{stem}"));
    const std::weak_ptr<const NameTemplate> shared = options.name_template;
    auto plan = plan_batch(fixtures::inspected(paths), FormatType::flac, std::nullopt, options);
    ASSERT_EQ(shared.use_count(), 5);  // the options given, and each file's
    std::vector<long> holders;
    std::vector<std::string> inputs;
    BatchCallbacks callbacks;
    callbacks.on_result = [&](int, const PlannedConversion& file) {
        holders.push_back(shared.use_count());
        inputs.push_back(fs::path(file.input.path).filename().string());
        EXPECT_TRUE(file.output) << file.result.reason.value_or("");
    };
    const RunCounts counts = run_batch(std::move(plan), 2, {}, callbacks);
    EXPECT_EQ(counts.success, 4);
    EXPECT_EQ(holders, (std::vector<long>{5, 4, 3, 2}));
    EXPECT_EQ(inputs, (std::vector<std::string>{"a.wav", "b.wav", "c.wav", "d.wav"}));
    options.name_template.reset();
    EXPECT_TRUE(shared.expired());
}

// A stop before the run: nothing converts, nothing is left, each file is cancelled.
TEST(Batch, AStopLeavesNothingBehind) {
    fixtures::TempDir dir;
    std::vector<fs::path> paths;
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        paths.push_back(fixtures::make_wav(dir.path(), name, 44100, 2, WavEncoding::pcm24, 0.1));
    auto plan = plan_batch(fixtures::inspected(paths), FormatType::flac, std::nullopt);
    // Reserved only when each file's conversion starts.
    for (const char* name : {"a.flac", "b.flac", "c.flac"}) {
        EXPECT_FALSE(fs::exists(dir / ("." + std::string(name) + ".part")));
        EXPECT_FALSE(fs::exists(dir / name));
    }
    std::stop_source stop;
    stop.request_stop();
    Recorded record;
    const RunCounts counts = run_batch(std::move(plan), 2, stop.get_token(), recording(record));
    EXPECT_EQ(counts.cancelled, 3);
    EXPECT_EQ(counts.success + counts.failed + counts.skipped, 0);
    for (const char* name : {"a.flac", "b.flac", "c.flac"}) {
        EXPECT_FALSE(fs::exists(dir / name));
        EXPECT_FALSE(fs::exists(dir / ("." + std::string(name) + ".part")));
    }
    ASSERT_EQ(record.results.size(), 3u);
    for (const auto& result : record.results) EXPECT_EQ(result.status, ConversionStatus::cancelled);
}

// A front end slow to take the results never slows a conversion: while the first result waits
// in its callback, the other workers finish every other file.
TEST(Batch, ASlowReaderNeverHoldsUpTheWorkers) {
    fixtures::TempDir dir;
    std::vector<fs::path> paths;
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"})
        paths.push_back(fixtures::make_wav(dir.path(), name, 44100, 2, WavEncoding::pcm16, 0.2));
    bool others_finished = false;
    BatchCallbacks callbacks;
    callbacks.on_result = [&](int index, const PlannedConversion&) {
        if (index != 0) return;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!others_finished && std::chrono::steady_clock::now() < give_up) {
            others_finished = true;
            for (const char* name : {"b.flac", "c.flac", "d.flac"})
                others_finished = others_finished && fs::exists(dir / name);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    const RunCounts counts = run_batch(
        plan_batch(fixtures::inspected(paths), FormatType::flac, std::nullopt), 2, {}, callbacks);
    EXPECT_TRUE(others_finished);
    EXPECT_EQ(counts.success, 4);
}

struct StopCase {
    const char* name;
    const char* source;  // "wav" (96 kHz, 24-bit), or "flac" or "m4a" (made from it)
    FormatType format;
    int jobs;         // 1 leaves a core for the read-ahead and decoder threads
    bool in_process;  // the stages are libsndfile's and libFLAC's, not ffmpeg's pipes
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

class StopMidFile : public ::testing::TestWithParam<StopCase> {};

// A stop that comes in the middle of a file ends its conversion there, in-process stages and
// ffmpeg's processes alike: the file is cancelled, and neither its output nor its temporary
// file is left.
TEST_P(StopMidFile, CancelsTheFileAndLeavesNothing) {
    const StopCase& c = GetParam();
    if (c.in_process && !SNDFILE_AVAILABLE) GTEST_SKIP() << "no in-process stages in this build";
    if (c.format == FormatType::cd_wav && !CD_WAV_AVAILABLE) GTEST_SKIP() << "no CD WAV";
    fixtures::TempDir dir;
    fs::path input = fixtures::make_wav(dir.path(), "long.wav", 96000, 2, WavEncoding::pcm24, 60);
    const std::string_view source = c.source;
    if (source == "flac") input = fixtures::make_flac(input, dir / "long.flac");
    if (source == "m4a") input = fixtures::make_alac(input, dir / "long.m4a");
    fs::create_directory(dir / "out");
    std::stop_source stop;
    double stopped_at = 0;
    Recorded record;
    BatchCallbacks callbacks = recording(record);
    callbacks.on_progress = [&](double fraction) {
        if (fraction > 0.05 && !stop.stop_requested()) {
            stopped_at = fraction;
            stop.request_stop();
        }
    };
    const RunCounts counts =
        run_batch(plan_batch(fixtures::inspected({input}), c.format, (dir / "out").string()),
                  c.jobs, stop.get_token(), callbacks);
    EXPECT_GT(stopped_at, 0.0);
    EXPECT_LT(stopped_at, 0.9) << "the stop came too late to be in the middle";
    EXPECT_EQ(counts.cancelled, 1);
    ASSERT_EQ(record.results.size(), 1u);
    EXPECT_EQ(record.results[0].status, ConversionStatus::cancelled);
    EXPECT_FALSE(record.results[0].reason) << *record.results[0].reason;
    EXPECT_EQ(fs::directory_iterator(dir / "out"), fs::directory_iterator());
}

INSTANTIATE_TEST_SUITE_P(
    Stages, StopMidFile,
    ::testing::Values(StopCase{"libflac_encoder_reading_ahead", "wav", FormatType::flac, 1, true},
                      StopCase{"libflac_decoder_thread", "flac", FormatType::wav, 1, true},
                      StopCase{"libflac_encoder_alone", "wav", FormatType::flac, 2, true},
                      StopCase{"cd_wav_resampler", "flac", FormatType::cd_wav, 1, true},
                      StopCase{"ffmpeg_decoder_into_encoder", "m4a", FormatType::wav, 1, false},
                      StopCase{"ffmpeg_alac_encoder", "flac", FormatType::alac, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that fails on its own keeps its reason, although a stop came while it ran.
TEST(Batch, AFailureOfItsOwnIsNotTakenForACancel) {
    fixtures::TempDir dir;
    fixtures::write_bytes(dir / "bad.flac", "fLaC and then nothing a decoder could use");
    std::stop_source stop;
    Recorded record;
    BatchCallbacks callbacks = recording(record);
    callbacks.on_started = [&](int, const ConversionResult&) { stop.request_stop(); };
    const RunCounts counts = run_batch(
        plan_batch(fixtures::inspected({dir / "bad.flac"}), FormatType::wav, std::nullopt), 1,
        stop.get_token(), callbacks);
    EXPECT_EQ(counts.failed, 1);
    ASSERT_EQ(record.results.size(), 1u);
    EXPECT_EQ(record.results[0].status, ConversionStatus::failed);
    EXPECT_EQ(record.results[0].failed_step, FailedStep::conversion);
    ASSERT_TRUE(record.results[0].reason);
}

}  // namespace
