#include "targets/alac_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "engine/targets/target_checks.h"
#include "support/fixtures.h"

namespace {

using fixtures::WavEncoding;

struct AlacCase {
    const char* name;
    const char* source_ext;  // ".wav" or ".flac"
    int rate;
    int channels;
    WavEncoding encoding;
    friend std::ostream& operator<<(std::ostream& out, const AlacCase& c) { return out << c.name; }
};

class AlacTarget : public ::testing::TestWithParam<AlacCase> {};

TEST_P(AlacTarget, DecodesBackBitIdentical) {
    const AlacCase& c = GetParam();
    fixtures::TempDir dir;
    const auto wav =
        fixtures::make_wav(dir.path(), "source.wav", c.rate, c.channels, c.encoding, 0.3);
    const auto source = target_checks::encode_as(wav, c.source_ext);
    const auto output = dir / "song.m4a";

    ASSERT_TRUE(target_checks::written(
        target_checks::run_target(FormatType::alac, source.string(), output.string())));

    EXPECT_TRUE(target_checks::stream_is(output, "alac", c.rate, c.channels));
    EXPECT_TRUE(target_checks::same_samples(wav, output));
    // The index first, so that a player reads it before the audio.
    std::vector<std::string> boxes;
    for (const auto& box : fixtures::mp4_boxes(output)) boxes.push_back(box.first);
    EXPECT_LT(std::find(boxes.begin(), boxes.end(), "moov"),
              std::find(boxes.begin(), boxes.end(), "mdat"));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, AlacTarget,
    ::testing::Values(AlacCase{"wav_16bit", ".wav", 44100, 2, WavEncoding::pcm16},
                      AlacCase{"wav_24bit_96k", ".wav", 96000, 2, WavEncoding::pcm24},
                      AlacCase{"flac_16bit_mono", ".flac", 48000, 1, WavEncoding::pcm16},
                      AlacCase{"flac_24bit_six_channels", ".flac", 96000, 6, WavEncoding::pcm24}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
