/*
 * Converts generated WAV and FLAC sources to ALAC and checks that the result keeps the source's
 * rate and channel count, decodes to the same samples as wav_, and has its index box before its
 * audio data. The first assertion stops a case whose output was not written, because the later
 * checks read that file.
 */
#include "targets/alac_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/targets/target_checks.h"
#include "support/fixtures.h"

namespace {

using fixtures::WavEncoding;

using AlacCase = target_checks::TargetCase<target_checks::NothingMore>;
using AlacTarget = target_checks::TargetSuite<target_checks::NothingMore>;

TEST_P(AlacTarget, DecodesBackBitIdentical) {
    const AlacCase& c = GetParam();
    ASSERT_TRUE(target_checks::written(convert(FormatType::alac, "song.m4a")));

    EXPECT_TRUE(target_checks::stream_is(output_, "alac", c.source.rate, c.source.channels));
    EXPECT_TRUE(target_checks::same_samples(wav_, output_));
    // The index first, so that a player reads it before the audio.
    std::vector<std::string> boxes;
    for (const auto& box : fixtures::mp4_boxes(output_)) boxes.push_back(box.first);
    // std::find returns end() for a box that is absent, so a file without moov fails here too:
    // end() is not less than any position.
    EXPECT_LT(std::find(boxes.begin(), boxes.end(), "moov"),
              std::find(boxes.begin(), boxes.end(), "mdat"));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, AlacTarget,
    ::testing::Values(AlacCase{"wav_16bit", {".wav", 44100, 2, WavEncoding::pcm16}, {}},
                      AlacCase{"wav_24bit_96k", {".wav", 96000, 2, WavEncoding::pcm24}, {}},
                      AlacCase{"flac_16bit_mono", {".flac", 48000, 1, WavEncoding::pcm16}, {}},
                      AlacCase{
                          "flac_24bit_six_channels", {".flac", 96000, 6, WavEncoding::pcm24}, {}}),
    ::testing::PrintToStringParamName());

}  // namespace
