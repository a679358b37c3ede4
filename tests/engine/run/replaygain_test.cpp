// ReplayGain measured while converting: gains against ffmpeg's own ebur128 filter (another
// implementation of EBU R128), peaks against the samples read back, the tags as mutagen reads
// them, albums across workers, and the clip count of CD WAV.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <stop_token>

#include <nlohmann/json.hpp>

#include "availability.h"
#include "engine/batch.h"
#include "run/scheduler.h"
#include "support/fixtures.h"
#include "support/inspected_inputs.h"
#include "support/mutagen.h"
#include "tags/gain_fields.h"

namespace {

namespace fs = std::filesystem;
using fixtures::WavEncoding;

// ffmpeg's integrated loudness of the files played one after another, in LUFS.
double ffmpeg_loudness(const std::vector<fs::path>& files) {
    std::vector<std::string> args{"ffmpeg", "-nostats", "-v", "error"};
    std::string graph;
    for (std::size_t i = 0; i < files.size(); ++i) {
        args.insert(args.end(), {"-i", "file:" + files[i].string()});
        graph += "[" + std::to_string(i) + ":a]";
    }
    graph += "concat=n=" + std::to_string(files.size()) +
             ":v=0:a=1,ebur128=metadata=1,ametadata=mode=print:key=lavfi.r128.I:file=-";
    args.insert(args.end(), {"-filter_complex", graph, "-f", "null", "-"});
    const std::string out = fixtures::command_output(args);
    const auto at = out.rfind("lavfi.r128.I=");
    if (at == std::string::npos) return NAN;
    return std::strtod(out.c_str() + at + 13, nullptr);
}

// The largest sample magnitude of the file as read back by ffmpeg, as a fraction of full scale.
double read_back_peak(const fs::path& file) {
    std::int64_t largest = 0;
    for (const std::int32_t sample : fixtures::decode_s32(file))
        largest = std::max(largest, std::abs(std::int64_t{sample}));
    return static_cast<double>(largest) / 2147483648.0;
}

// Every field of the file as mutagen stores it: the stored name and its first value.
std::map<std::string, std::string> mutagen_fields(const fs::path& file) {
    const auto dump = nlohmann::json::parse(
        fixtures::command_output(fixtures::mutagen_tool({"dump-all", file.string()})));
    std::map<std::string, std::string> fields;
    for (const auto& field : dump.at(0).at("fields"))
        fields[field.at(0).get<std::string>()] = field.at(1).at(0).get<std::string>();
    return fields;
}

// The name each container stores a gain field under.
std::string stored_name(const fs::path& file, const std::string& key) {
    const std::string ext = file.extension().string();
    if (ext == ".wav") return "TXXX:" + key;
    if (ext == ".m4a") {
        std::string lower = key;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        return "----:com.apple.iTunes:" + lower;
    }
    return key;
}

// Interleaved sines, each channel at its own amplitude, so that the channels' weights matter.
std::vector<double> sines(int rate, double seconds, const std::vector<double>& amplitudes) {
    const auto channels = amplitudes.size();
    const auto frames = static_cast<std::size_t>(rate * seconds);
    std::vector<double> samples(frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels; ++c)
            samples[i * channels + c] =
                amplitudes[c] * std::sin(2 * M_PI * (440.0 + 110.0 * static_cast<double>(c)) *
                                         static_cast<double>(i) / rate);
    return samples;
}

fs::path make_source(const fs::path& folder, const std::string& name, int rate,
                     WavEncoding encoding, const std::vector<double>& amplitudes,
                     std::optional<std::uint32_t> mask = std::nullopt, double seconds = 4) {
    const fs::path wav = folder / (fs::path(name).stem().string() + ".wav");
    fixtures::write_wav(wav, rate, static_cast<int>(amplitudes.size()), encoding,
                        sines(rate, seconds, amplitudes), mask);
    const std::string extension = fs::path(name).extension().string();
    if (extension == ".flac" || extension == ".m4a") {
        if (extension == ".flac")
            fixtures::make_flac(wav, folder / name);
        else
            fixtures::make_alac(wav, folder / name);
        fs::remove(wav);
        return folder / name;
    }
    return wav;
}

ConversionOptions with_replaygain(bool all_tags = false) {
    ConversionOptions options;
    options.replaygain = true;
    options.all_tags = all_tags;
    return options;
}

std::vector<PlannedConversion> run(const std::vector<fs::path>& sources, FormatType format,
                                   const fs::path& out, int jobs,
                                   const ConversionOptions& options = with_replaygain()) {
    // Results come in list order.
    std::vector<PlannedConversion> results;
    BatchCallbacks callbacks;
    callbacks.on_result = [&](int, const PlannedConversion& file) { results.push_back(file); };
    fs::create_directories(out);
    run_batch(plan_batch(fixtures::inspected(sources), format, out.string(), options), jobs, {},
              callbacks);
    return results;
}

// Every target measures; only CD WAV needs libsndfile and libsoxr.
bool converts(FormatType format) {
    return format != FormatType::cd_wav || CD_WAV_AVAILABLE;
}

struct TrackCase {
    const char* name;
    const char* source;  // its file name: the extension chooses the container
    int rate;
    WavEncoding encoding;
    std::vector<double> amplitudes;
    std::optional<std::uint32_t> mask;
    FormatType target;
};

class TrackGain : public testing::TestWithParam<TrackCase> {};

// One output: its gain within 0.1 dB of ffmpeg's on the written file, its peak that of the
// samples read back, and both in the tags under the container's names.
TEST_P(TrackGain, MatchesAnotherMeterAndIsTagged) {
    const TrackCase& c = GetParam();
    if (!converts(c.target)) GTEST_SKIP() << "no CD WAV in this build";
    fixtures::TempDir dir;
    const fs::path source =
        make_source(dir.path(), c.source, c.rate, c.encoding, c.amplitudes, c.mask);
    const auto results = run({source}, c.target, dir / "out", 1);
    const ConversionResult& result = results.at(0).result;
    ASSERT_EQ(result.status, ConversionStatus::ok) << result.reason.value_or("");
    ASSERT_TRUE(result.track_gain);
    const fs::path output = *results[0].output;
    EXPECT_NEAR(result.track_gain->gain_db, -18.0 - ffmpeg_loudness({output}), 0.1);
    EXPECT_NEAR(result.track_gain->peak, read_back_peak(output), 1e-6);
    // One track is an album of its own.
    ASSERT_TRUE(result.album_gain);
    EXPECT_DOUBLE_EQ(result.album_gain->gain_db, result.track_gain->gain_db);
    if (!TAGGER_AVAILABLE) return;
    const auto fields = mutagen_fields(output);
    EXPECT_EQ(fields.at(stored_name(output, "REPLAYGAIN_TRACK_GAIN")),
              gain_text(result.track_gain->gain_db));
    EXPECT_EQ(fields.at(stored_name(output, "REPLAYGAIN_TRACK_PEAK")),
              peak_text(result.track_gain->peak));
    EXPECT_EQ(fields.at(stored_name(output, "REPLAYGAIN_ALBUM_GAIN")),
              gain_text(result.album_gain->gain_db));
    EXPECT_EQ(fields.at(stored_name(output, "REPLAYGAIN_ALBUM_PEAK")),
              peak_text(result.album_gain->peak));
    EXPECT_TRUE(std::regex_match(fields.at(stored_name(output, "REPLAYGAIN_TRACK_GAIN")),
                                 std::regex(R"(-?\d+\.\d\d dB)")));
    EXPECT_TRUE(std::regex_match(fields.at(stored_name(output, "REPLAYGAIN_TRACK_PEAK")),
                                 std::regex(R"(\d\.\d{6})")));
}

// 5.1 with every channel at its own level: the LFE channel (the loudest here) is not counted
// and the surrounds weigh 1.41, as ffmpeg's meter does too.
constexpr std::uint32_t k51 = 0x3F;
const std::vector<double> k51_levels{0.3, 0.2, 0.25, 0.9, 0.15, 0.1};
// 7.1 with the side channels the loudest counted: they weigh 1.41 like the back ones.
constexpr std::uint32_t k71 = 0x63F;
const std::vector<double> k71_levels{0.1, 0.1, 0.1, 0.9, 0.05, 0.05, 0.4, 0.3};

INSTANTIATE_TEST_SUITE_P(
    Sources, TrackGain,
    testing::Values(
        TrackCase{"stereo_wav_to_flac",
                  "s.wav",
                  44100,
                  WavEncoding::pcm16,
                  {0.5, 0.25},
                  {},
                  FormatType::flac},
        TrackCase{"surround_wav_to_flac", "s.wav", 48000, WavEncoding::pcm24, k51_levels, k51,
                  FormatType::flac},
        TrackCase{
            "mono_flac_to_alac", "s.flac", 44100, WavEncoding::pcm16, {0.05}, {}, FormatType::alac},
        TrackCase{"seven_one_wav_to_flac", "s.wav", 48000, WavEncoding::pcm24, k71_levels, k71,
                  FormatType::flac},
        TrackCase{"surround_flac_to_wav", "s.flac", 96000, WavEncoding::pcm24, k51_levels, k51,
                  FormatType::wav},
        TrackCase{"stereo_alac_to_wav",
                  "s.m4a",
                  44100,
                  WavEncoding::pcm16,
                  {0.3, 0.3},
                  {},
                  FormatType::wav},
        TrackCase{"stereo_wav_to_alac",
                  "s.wav",
                  48000,
                  WavEncoding::pcm24,
                  {0.4, 0.2},
                  {},
                  FormatType::alac},
        TrackCase{"surround_alac_to_flac", "s.m4a", 48000, WavEncoding::pcm24, k51_levels, k51,
                  FormatType::flac},
        TrackCase{"hires_flac_to_cd_wav",
                  "s.flac",
                  96000,
                  WavEncoding::pcm24,
                  {0.7, 0.6},
                  {},
                  FormatType::cd_wav},
        TrackCase{"surround_wav_to_cd_wav", "s.wav", 48000, WavEncoding::pcm24, k51_levels, k51,
                  FormatType::cd_wav}),
    [](const testing::TestParamInfo<TrackCase>& info) { return info.param.name; });

// Three tracks of one folder without ALBUM tags are one album, spread over two workers: the
// album gain is ffmpeg's of the three played in a row, the album peak the largest track peak,
// in every track's result and tags.
TEST(AlbumGain, ComesFromTheTracksTogether) {
    fixtures::TempDir dir;
    std::vector<fs::path> sources;
    for (const double level : {0.3, 0.2, 0.12})
        sources.push_back(make_source(dir.path(), "t" + std::to_string(sources.size()) + ".wav",
                                      44100, WavEncoding::pcm16, {level, level}, {}, 6));
    const auto results = run(sources, FormatType::flac, dir / "out", 2);
    std::vector<fs::path> outputs;
    double largest_peak = 0;
    for (const PlannedConversion& file : results) {
        ASSERT_EQ(file.result.status, ConversionStatus::ok);
        ASSERT_TRUE(file.result.track_gain);
        outputs.emplace_back(*file.output);
        largest_peak = std::max(largest_peak, file.result.track_gain->peak);
    }
    const double expected = -18.0 - ffmpeg_loudness(outputs);
    for (const PlannedConversion& file : results) {
        ASSERT_TRUE(file.result.album_gain);
        EXPECT_NEAR(file.result.album_gain->gain_db, expected, 0.1);
        EXPECT_DOUBLE_EQ(file.result.album_gain->peak, largest_peak);
        EXPECT_TRUE(file.result.notes.empty());
        if (TAGGER_AVAILABLE) {
            EXPECT_EQ(mutagen_fields(*file.output).at("REPLAYGAIN_ALBUM_GAIN"),
                      gain_text(file.result.album_gain->gain_db));
        }
    }
    // The tracks differ, so the album's gain is none of theirs.
    EXPECT_GT(
        std::abs(results[0].result.album_gain->gain_db - results[0].result.track_gain->gain_db),
        0.5);
}

// Two ALBUM tags in one folder are two albums, whatever the list order.
TEST(AlbumGain, AnAlbumIsOneFolderAndOneAlbumTag) {
    if (!TAGGER_AVAILABLE) GTEST_SKIP() << "needs the in-process ALAC path and the tag library";
    fixtures::TempDir dir;
    std::vector<fs::path> sources;
    const std::pair<const char*, double> tracks[] = {
        {"Loud", 0.5}, {"Quiet", 0.05}, {"Loud", 0.4}, {"Quiet", 0.04}};
    for (const auto& [album, level] : tracks) {
        const fs::path flac =
            make_source(dir.path(), "t" + std::to_string(sources.size()) + ".flac", 44100,
                        WavEncoding::pcm16, {level, level}, {}, 3);
        ASSERT_EQ(fixtures::run_command(
                      {"metaflac", std::string("--set-tag=ALBUM=") + album, flac.string()}),
                  0);
        sources.push_back(flac);
    }
    const auto results = run(sources, FormatType::alac, dir / "out", 2);
    for (const PlannedConversion& file : results) ASSERT_TRUE(file.result.album_gain);
    EXPECT_EQ(results[0].result.album_gain->gain_db, results[2].result.album_gain->gain_db);
    EXPECT_EQ(results[1].result.album_gain->gain_db, results[3].result.album_gain->gain_db);
    EXPECT_NEAR(results[0].result.album_gain->gain_db,
                -18.0 - ffmpeg_loudness({*results[0].output, *results[2].output}), 0.1);
    EXPECT_NEAR(results[1].result.album_gain->gain_db,
                -18.0 - ffmpeg_loudness({*results[1].output, *results[3].output}), 0.1);
}

// A track skipped ("Output exists") leaves its album unwhole: the others keep their track gain,
// carry no album values, and each says so.
TEST(AlbumGain, IsLeftOutWhenATrackWasSkipped) {
    fixtures::TempDir dir;
    std::vector<fs::path> sources;
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        sources.push_back(
            make_source(dir.path(), name, 44100, WavEncoding::pcm16, {0.3, 0.3}, {}, 1));
    fs::create_directories(dir / "out");
    fixtures::write_bytes(dir / "out" / "b.flac", "already there");
    ConversionOptions options = with_replaygain();
    options.existing = ExistingOutput::skip;
    const auto results = run(sources, FormatType::flac, dir / "out", 2, options);
    EXPECT_EQ(results[1].result.status, ConversionStatus::skipped);
    for (const int i : {0, 2}) {
        const ConversionResult& result = results[i].result;
        ASSERT_EQ(result.status, ConversionStatus::ok);
        EXPECT_TRUE(result.track_gain);
        EXPECT_FALSE(result.album_gain);
        EXPECT_EQ(result.notes,
                  std::vector<std::string>{
                      "Note: no album gain (not every track of the album was converted)"});
        if (!TAGGER_AVAILABLE) continue;
        const auto fields = mutagen_fields(*results[i].output);
        EXPECT_TRUE(fields.contains("REPLAYGAIN_TRACK_GAIN"));
        EXPECT_FALSE(fields.contains("REPLAYGAIN_ALBUM_GAIN"));
    }
}

// A stop during an album: the track already converted, which waited for its album, is kept
// under its final name without album values and says so; the others are cancelled.
TEST(AlbumGain, AStopKeepsTheTracksAlreadyConverted) {
    fixtures::TempDir dir;
    std::vector<fs::path> sources;
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        sources.push_back(
            make_source(dir.path(), name, 44100, WavEncoding::pcm16, {0.3, 0.3}, {}, 2));
    std::stop_source stop;
    BatchHooks hooks;
    hooks.frames_done = [&](int index, long long) {
        if (index == 1) stop.request_stop();
    };
    std::vector<PlannedConversion> results;
    BatchCallbacks callbacks;
    callbacks.on_result = [&](int, const PlannedConversion& file) { results.push_back(file); };
    fs::create_directories(dir / "out");
    run_batch(plan_batch(fixtures::inspected(sources), FormatType::flac, (dir / "out").string(),
                         with_replaygain()),
              1, stop.get_token(), callbacks, hooks);
    ASSERT_EQ(results.size(), 3u);
    const ConversionResult& kept = results[0].result;
    ASSERT_EQ(kept.status, ConversionStatus::ok);
    EXPECT_TRUE(kept.track_gain);
    EXPECT_FALSE(kept.album_gain);
    EXPECT_EQ(kept.notes, std::vector<std::string>{
                              "Note: no album gain (not every track of the album was converted)"});
    EXPECT_TRUE(fs::exists(dir / "out" / "a.flac"));
    for (const int i : {1, 2}) EXPECT_EQ(results[i].result.status, ConversionStatus::cancelled);
    // Nothing else is left: no temporary file, no other output.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir / "out"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"a.flac"});
}

// The names in the folder that end so.
std::vector<std::string> names_ending(const fs::path& folder, const std::string& end) {
    std::vector<std::string> found;
    for (const std::string& name : fixtures::names_in(folder))
        if (name.ends_with(end)) found.push_back(name);
    return found;
}

// Tracks waiting for their album's last one are held, not open: another run into the same folder
// meanwhile takes them for neither free names nor leftovers, and goes on to the next free name;
// the album then completes whole.
TEST(AlbumGain, HeldTracksAreNoLeftoversForAnotherRunMeanwhile) {
    fixtures::TempDir dir;
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "other");
    const fs::path one =
        make_source(dir / "in", "t0.wav", 44100, WavEncoding::pcm16, {0.3, 0.3}, {}, 0.2);
    std::vector<fs::path> sources = {one};
    for (const char* name : {"t1.wav", "t2.wav", "t3.wav"}) {
        sources.push_back(dir / "in" / name);
        fs::create_hard_link(one, sources.back());
    }
    sources.push_back(
        make_source(dir / "in", "last.wav", 44100, WavEncoding::pcm16, {0.3, 0.3}, {}, 1));
    const fs::path other =
        make_source(dir / "other", "t0.wav", 48000, WavEncoding::pcm24, {0.1}, {}, 0.2);
    const fs::path out = dir / "out";
    fs::create_directories(out);
    std::vector<std::string> held_meanwhile;
    std::vector<std::string> held_after_other_run;
    std::optional<ConversionResult> other_run;
    BatchHooks hooks;
    hooks.frames_done = [&](int index, long long) {
        if (index != 4 || other_run) return;
        held_meanwhile = names_ending(out, ".part");
        BatchCallbacks callbacks;
        callbacks.on_result = [&](int, const PlannedConversion& file) { other_run = file.result; };
        run_batch(plan_batch(fixtures::inspected({other}), FormatType::flac, out.string()), 1, {},
                  callbacks);
        held_after_other_run = names_ending(out, ".part");
    };
    std::vector<PlannedConversion> results;
    BatchCallbacks callbacks;
    callbacks.on_result = [&](int, const PlannedConversion& file) { results.push_back(file); };
    run_batch(
        plan_batch(fixtures::inspected(sources), FormatType::flac, out.string(), with_replaygain()),
        1, {}, callbacks, hooks);

    const std::vector<std::string> held = {".t0.flac.part", ".t1.flac.part", ".t2.flac.part",
                                           ".t3.flac.part"};
    // The last track's own temporary file is open while it is converted.
    EXPECT_EQ(held_meanwhile.size(), 5u);
    EXPECT_TRUE(
        std::includes(held_meanwhile.begin(), held_meanwhile.end(), held.begin(), held.end()));
    EXPECT_EQ(held_after_other_run, held_meanwhile) << "the held tracks survive the other run";
    ASSERT_TRUE(other_run);
    EXPECT_EQ(other_run->status, ConversionStatus::ok) << other_run->reason.value_or("");
    EXPECT_EQ(other_run->output_file, "t0_2.flac");
    ASSERT_EQ(results.size(), 5u);
    for (const PlannedConversion& file : results) {
        EXPECT_EQ(file.result.status, ConversionStatus::ok) << file.result.reason.value_or("");
        EXPECT_TRUE(file.result.album_gain) << file.result.output_file;
    }
    if (TAGGER_AVAILABLE) {
        EXPECT_EQ(mutagen_fields(out / "t0.flac").count("REPLAYGAIN_ALBUM_GAIN"), 1u);
    }
    EXPECT_EQ(fixtures::names_in(out),
              (std::vector<std::string>{"last.flac", "t0.flac", "t0_2.flac", "t1.flac", "t2.flac",
                                        "t3.flac"}));
}

// A 96 kHz source above full scale clips in quantising: the entry counts the clipped samples and
// names the peak before clipping (1.1 is +0.83 dBFS); a source within full scale has no line.
TEST(ClipReport, CountsWhatClippedInQuantising) {
    if (!converts(FormatType::cd_wav)) GTEST_SKIP() << "no CD WAV in this build";
    fixtures::TempDir dir;
    const fs::path loud =
        make_source(dir.path(), "loud.wav", 96000, WavEncoding::float32, {1.1, 1.1}, {}, 1);
    const fs::path fine =
        make_source(dir.path(), "fine.wav", 96000, WavEncoding::pcm24, {0.5, 0.5}, {}, 1);
    const auto results = run({loud, fine}, FormatType::cd_wav, dir / "out", 1, {});
    const ConversionResult& clipped = results.at(0).result;
    ASSERT_EQ(clipped.status, ConversionStatus::ok);
    ASSERT_TRUE(clipped.clipped);
    ASSERT_GT(*clipped.clipped, 0);
    ASSERT_EQ(clipped.notes.size(), 1u);
    EXPECT_EQ(clipped.notes[0], "Note: " + std::to_string(*clipped.clipped) +
                                    " samples clipped (peak +0.83 dBFS before clipping)");
    // Every clipped sample sits on a rail of the output; some samples may reach one unclipped.
    long long on_rails = 0;
    for (const std::int32_t sample : fixtures::decode_s32(*results[0].output))
        on_rails += sample == 32767 * 65536 || sample == INT32_MIN;
    EXPECT_GE(on_rails, *clipped.clipped);
    EXPECT_LT(on_rails, *clipped.clipped + 50);

    const ConversionResult& within = results.at(1).result;
    ASSERT_EQ(within.status, ConversionStatus::ok);
    EXPECT_EQ(within.clipped, 0);
    EXPECT_TRUE(within.notes.empty());
}

// The clip note in plain words, at 44100 Hz (nothing resampled): one sample is "1 sample", a
// peak at full scale reads +0.00 dBFS (never -0.00), one sample at 2.0 +6.02 dBFS.
TEST(ClipReport, SaysCountAndPeakInPlainWords) {
    if (!converts(FormatType::cd_wav)) GTEST_SKIP() << "no CD WAV in this build";
    const struct {
        const char* name;
        WavEncoding encoding;
        double value;  // the peak, written into `count` samples of a silent second
        int count;
        const char* peak;
    } cases[] = {
        {"one_sample_above_full_scale", WavEncoding::float32, 2.0, 1, "+6.02"},
        // 24-bit full scale, 1 - 2^-23, which the dither carries past the 16-bit rail.
        {"samples_at_full_scale", WavEncoding::pcm24, 1.0, 2000, "+0.00"},
    };
    for (const auto& c : cases) {
        fixtures::TempDir dir;
        std::vector<double> samples(std::size_t{2} * 44100, 0.0);
        for (std::size_t i = 0; i < static_cast<std::size_t>(c.count); ++i)
            samples[100 + 7 * i] = c.value;
        const fs::path wav = dir / "source.wav";
        fixtures::write_wav(wav, 44100, 2, c.encoding, samples);
        const auto results = run({wav}, FormatType::cd_wav, dir / "out", 1);
        const ConversionResult& result = results.at(0).result;
        ASSERT_EQ(result.status, ConversionStatus::ok) << c.name;
        ASSERT_TRUE(result.clipped) << c.name;
        ASSERT_GT(*result.clipped, 0) << c.name;
        const std::string count = *result.clipped == 1
                                      ? std::string("1 sample")
                                      : std::to_string(*result.clipped) + " samples";
        EXPECT_EQ(result.notes, std::vector<std::string>{"Note: " + count + " clipped (peak " +
                                                         c.peak + " dBFS before clipping)"})
            << c.name;
        if (c.count == 1) {
            EXPECT_EQ(*result.clipped, 1) << c.name;
        }
    }
}

// With every tag carried, a source's loudness fields reach a lossless output (same samples) but
// not a CD WAV (other samples), unless new gains are measured; new gains replace the source's
// ReplayGain fields.
TEST(StaleGain, IsNotCarriedIntoCdWav) {
    if (!converts(FormatType::cd_wav) || !TAGGER_AVAILABLE)
        GTEST_SKIP() << "needs CD WAV and the tag library";
    fixtures::TempDir dir;
    const fs::path flac =
        make_source(dir.path(), "s.flac", 96000, WavEncoding::pcm24, {0.4, 0.4}, {}, 1);
    ASSERT_EQ(fixtures::run_command({"metaflac", "--set-tag=REPLAYGAIN_TRACK_GAIN=+1.00 dB",
                                     "--set-tag=REPLAYGAIN_ALBUM_GAIN=+2.00 dB",
                                     "--set-tag=R128_TRACK_GAIN=256", "--set-tag=TITLE=Song",
                                     flac.string()}),
              0);
    ConversionOptions all_tags;
    all_tags.all_tags = true;
    const auto carried = [&](FormatType format, const ConversionOptions& options,
                             const std::string& folder) {
        const auto results = run({flac}, format, dir / folder, 1, options);
        EXPECT_EQ(results.at(0).result.status, ConversionStatus::ok);
        return mutagen_fields(*results[0].output);
    };
    const auto cd = carried(FormatType::cd_wav, all_tags, "cd");
    EXPECT_EQ(cd.at("TIT2"), "Song");
    EXPECT_FALSE(cd.contains("TXXX:REPLAYGAIN_TRACK_GAIN"));
    EXPECT_FALSE(cd.contains("TXXX:REPLAYGAIN_ALBUM_GAIN"));
    EXPECT_FALSE(cd.contains("TXXX:R128_TRACK_GAIN"));

    const auto wav = carried(FormatType::wav, all_tags, "wav");
    EXPECT_EQ(wav.at("TXXX:REPLAYGAIN_TRACK_GAIN"), "+1.00 dB");
    EXPECT_EQ(wav.at("TXXX:R128_TRACK_GAIN"), "256");

    const auto measured_cd = carried(FormatType::cd_wav, with_replaygain(true), "cd_rg");
    EXPECT_NE(measured_cd.at("TXXX:REPLAYGAIN_TRACK_GAIN"), "+1.00 dB");
    EXPECT_NE(measured_cd.at("TXXX:REPLAYGAIN_ALBUM_GAIN"), "+2.00 dB");
    EXPECT_FALSE(measured_cd.contains("TXXX:R128_TRACK_GAIN"));

    const auto measured_wav = carried(FormatType::wav, with_replaygain(true), "wav_rg");
    EXPECT_NE(measured_wav.at("TXXX:REPLAYGAIN_TRACK_GAIN"), "+1.00 dB");
    EXPECT_EQ(measured_wav.at("TXXX:R128_TRACK_GAIN"), "256");
}

}  // namespace
