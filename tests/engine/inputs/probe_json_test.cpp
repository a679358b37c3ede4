/*
 * Feeds ffprobe-style JSON to the parser and checks the fields of the first audio stream, or that
 * nothing comes back. A table covers value types, fallbacks and refusals one at a time; two more
 * tests use a real ffprobe answer and damaged copies of a short one. Rate, depth and channels are
 * kept as text, while the frame count is an optional number worked out from duration, time base
 * and rate. Bad input must give an empty result, since an exception would fail the test.
 */
#include "inputs/probe_json.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace {

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. Where `empty` is true, `expected` is never compared.
struct ProbeCase {
    const char* name;
    const char* json;
    bool empty;
    AudioInfo expected;
};

class ParseProbeJson : public testing::TestWithParam<ProbeCase> {};

TEST_P(ParseProbeJson, ReadsTheFirstAudioStream) {
    const ProbeCase& c = GetParam();
    const auto info = parse_probe_json(c.json);
    // Compares the outcome with the expected one before any field is read; a mismatch ends the
    // test, so the dereferences below always have a value.
    ASSERT_EQ(!info, c.empty);
    if (!info) return;
    EXPECT_EQ(info->sample_rate, c.expected.sample_rate);
    EXPECT_EQ(info->bit_depth, c.expected.bit_depth);
    EXPECT_EQ(info->channels, c.expected.channels);
    EXPECT_EQ(info->codec_name, c.expected.codec_name);
    EXPECT_EQ(info->frames, c.expected.frames);
}

// Absent keys take the defaults 44100, 16 bits and 2 channels, but a key of the wrong type, such
// as an object or null, empties the whole answer. Raw bits that are absent, blank or zero give way
// to bits_per_sample, even when that is 0. Frames are duration_ts times time base times rate: 1500
// x 1/1000 x 48000 = 72000. In the overflow case 9e18 still fits a signed 64-bit integer, but
// times 48000 it does not, so only the length is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseProbeJson,
    testing::Values(
        // The types ffprobe really prints: sample_rate a string, bits_per_sample a number,
        // bits_per_raw_sample a string.
        ProbeCase{"flac_24",
                  R"({"streams":[{"codec_name":"flac","codec_type":"audio","sample_rate":"96000",
                     "channels":2,"bits_per_sample":0,"bits_per_raw_sample":"24",
                     "time_base":"1/96000","duration_ts":96000}],"format":{}})",
                  false,
                  {"96000", "24", "2", "flac", 96000}},
        // A time base other than the sample rate's: 1.5 s at 48 kHz.
        ProbeCase{"length_in_milliseconds",
                  R"({"streams":[{"codec_type":"audio","sample_rate":"48000",
                     "time_base":"1/1000","duration_ts":1500}]})",
                  false,
                  {"48000", "16", "2", "", 72000}},
        ProbeCase{"raw_bits_absent_uses_bits_per_sample",
                  R"({"streams":[{"codec_type":"audio","sample_rate":"48000","channels":1,
                     "bits_per_sample":0,"codec_name":"aac"}]})",
                  false,
                  {"48000", "0", "1", "aac", std::nullopt}},
        ProbeCase{"raw_bits_empty_uses_bits_per_sample",
                  R"({"streams":[{"codec_type":"audio","bits_per_raw_sample":"",
                     "bits_per_sample":16}]})",
                  false,
                  {"44100", "16", "2", "", std::nullopt}},
        ProbeCase{"raw_bits_zero_number_uses_bits_per_sample",
                  R"({"streams":[{"codec_type":"audio","bits_per_raw_sample":0,
                     "bits_per_sample":32}]})",
                  false,
                  {"44100", "32", "2", "", std::nullopt}},
        ProbeCase{"missing_keys_take_defaults",
                  R"({"streams":[{"codec_type":"audio"}]})",
                  false,
                  {"44100", "16", "2", "", std::nullopt}},
        ProbeCase{"picture_first_audio_second",
                  R"({"streams":[{"codec_type":"video","codec_name":"png","sample_rate":"1"},
                     {"codec_type":"audio","codec_name":"alac","sample_rate":"44100",
                      "bits_per_raw_sample":"16","channels":6},
                     {"codec_type":"audio","codec_name":"aac","sample_rate":"8000"}]})",
                  false,
                  {"44100", "16", "6", "alac", std::nullopt}},
        // A length beyond any integer once scaled to frames is no length (UBSan saw the overflow).
        ProbeCase{"length_overflowing_when_scaled",
                  R"({"streams":[{"codec_type":"audio","sample_rate":"48000","time_base":"1/1",
                     "duration_ts":9000000000000000000}]})",
                  false,
                  {"48000", "16", "2", "", std::nullopt}},
        ProbeCase{"no_streams_key", R"({"format":{"duration":"1.0"}})", true, {}},
        ProbeCase{"no_audio_stream", R"({"streams":[{"codec_type":"video"}]})", true, {}},
        ProbeCase{"streams_not_an_array", R"({"streams":{"codec_type":"audio"}})", true, {}},
        ProbeCase{"sample_rate_an_object",
                  R"({"streams":[{"codec_type":"audio","sample_rate":{"x":1}}]})",
                  true,
                  {}},
        ProbeCase{
            "channels_null", R"({"streams":[{"codec_type":"audio","channels":null}]})", true, {}},
        ProbeCase{"not_json", "Input #0, flac, from 'x.flac':", true, {}},
        ProbeCase{"truncated_json", R"({"streams":[{"codec_type":"audio")", true, {}},
        ProbeCase{"top_level_array", R"([{"codec_type":"audio"}])", true, {}},
        ProbeCase{"empty_text", "", true, {}}),
    [](const testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

TEST(ParseProbeJson, AcceptsWhatFfprobePrintsForARealFile) {
    fixtures::TempDir dir;
    // Mono, 24 bits and 48000 Hz all differ from the parser's defaults of 2, 16 and 44100, so no
    // field can pass by falling back.
    const auto wav =
        fixtures::make_wav(dir.path(), "a.wav", 48000, 1, fixtures::WavEncoding::pcm24);
    const auto flac = fixtures::make_flac(wav, dir / "a.flac");
    const std::string json =
        fixtures::command_output({"ffprobe", "-v", "quiet", "-print_format", "json", "-show_format",
                                  "-show_streams", flac.string()});
    const auto info = parse_probe_json(json);
    // The fields are read through the result below, so an empty one must stop the test here.
    ASSERT_TRUE(info);
    EXPECT_EQ(info->sample_rate, "48000");
    EXPECT_EQ(info->bit_depth, "24");
    EXPECT_EQ(info->channels, "1");
    EXPECT_EQ(info->codec_name, "flac");
}

TEST(ParseProbeJson, ACutOrMangledAnswerIsEmptyOrStillTheStream) {
    // Every cut answer is empty; a flipped byte either breaks the text (empty) or leaves a
    // stream whose fields other than the flipped one are still those of the answer.
    const std::string json =
        R"({"streams":[{"codec_type":"audio","sample_rate":"44100","channels":2,"bits_per_sample":16}]})";
    // The whole text must parse first; otherwise a parser that refuses everything would pass the
    // loop below.
    ASSERT_TRUE(parse_probe_json(json));
    // Runs from the empty text to the text without its last brace, and never reaches the full
    // length.
    for (std::size_t n = 0; n < json.size(); ++n) {
        EXPECT_FALSE(parse_probe_json(json.substr(0, n))) << n;
        std::string flipped = json;
        // XOR with a value other than zero changes the byte every time, and ASCII stays ASCII: a
        // quote (0x22) becomes "x" (0x78), a "4" (0x34) becomes "n" (0x6E).
        flipped[n] = static_cast<char>(flipped[n] ^ 0x5A);
        if (const auto info = parse_probe_json(flipped)) {
            // One flipped byte can touch the rate or the channels, not both, so one of them must
            // still be right. If the rate's text turns into "n4100" and is accepted, the channels
            // must still read "2". A flip inside a key makes that field absent, and its default
            // happens to equal the value here.
            EXPECT_TRUE(info->sample_rate == "44100" || info->channels == "2") << flipped;
        }
    }
}

}  // namespace
