/*
 * Converts generated WAVs to FLAC and checks the result from two sides. The parameterized test
 * takes a source format per case, probes the output's codec, rate, channels and bit depth, then
 * compares decoded samples, with expectations that depend on whether libsndfile is available. The
 * separate level test compares encoded bytes with the output of the flac command-line tool, using
 * a small parser that skips the metadata.
 */
#include "targets/flac_target.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "availability.h"
#include "engine/targets/target_checks.h"
#include "support/fixtures.h"

namespace {

using fixtures::WavEncoding;

// Depths are text because they are compared with what probe_stream returns. A pcm32 source, for
// instance, expects "32" and equal samples with libsndfile, but "24" and inexact ones without it.
struct FlacExpected {
    const char* bits;  // bits per raw sample of the output, with libsndfile
    const char* bits_without_sndfile;
    bool exact;  // the decoded samples equal the source's, with libsndfile
    bool exact_without_sndfile;
};
using FlacCase = target_checks::TargetCase<FlacExpected>;
using FlacTarget = target_checks::TargetSuite<FlacExpected>;

TEST_P(FlacTarget, EncodesAtTheSourcesDepth) {
    const FlacCase& c = GetParam();
    ASSERT_TRUE(target_checks::written(convert(FormatType::flac, "song.flac")));

    EXPECT_TRUE(target_checks::stream_is(output_, "flac", c.source.rate, c.source.channels));
    EXPECT_EQ(fixtures::probe_stream(output_, "bits_per_raw_sample"),
              SNDFILE_AVAILABLE ? c.expected.bits : c.expected.bits_without_sndfile);
    if (SNDFILE_AVAILABLE ? c.expected.exact : c.expected.exact_without_sndfile) {
        EXPECT_TRUE(target_checks::same_samples(wav_, output_));
    } else {
        // Float sources, and 32-bit ones through ffmpeg, lose their lowest 8 bits in a 24-bit
        // FLAC.
        const auto in = fixtures::decode_s32(wav_);
        const auto out = fixtures::decode_s32(output_);
        // Stops the test on a length mismatch, so the loop can index both vectors with i.
        ASSERT_EQ(in.size(), out.size());
        // Widening to long long keeps the difference of two 32-bit samples from overflowing. A
        // sample 0x12345678 stored as 0x12345600 differs by 120, under the limit of 256.
        for (std::size_t i = 0; i < in.size(); ++i)
            ASSERT_LT(std::llabs(static_cast<long long>(in[i]) - out[i]), 256) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, FlacTarget,
    ::testing::Values(
        FlacCase{"pcm16", {".wav", 44100, 2, WavEncoding::pcm16}, {"16", "16", true, true}},
        FlacCase{"pcm24_96k", {".wav", 96000, 2, WavEncoding::pcm24}, {"24", "24", true, true}},
        FlacCase{"pcm24_mono", {".wav", 48000, 1, WavEncoding::pcm24}, {"24", "24", true, true}},
        // 8-bit sources become 24-bit FLAC, through ffmpeg 16-bit.
        FlacCase{"pcm8", {".wav", 22050, 1, WavEncoding::pcm8}, {"24", "16", true, true}},
        FlacCase{"pcm32", {".wav", 44100, 2, WavEncoding::pcm32}, {"32", "24", true, false}},
        FlacCase{"float32", {".wav", 44100, 2, WavEncoding::float32}, {"24", "24", false, false}}),
    ::testing::PrintToStringParamName());

// The bytes after the last metadata block: the FLAC frames themselves.
std::string flac_frames(const std::string& file) {
    std::size_t at = 4;  // after "fLaC"
    for (;;) {
        // No room for another block header: the empty result makes the caller's ASSERT_FALSE fail.
        if (at + 4 > file.size()) return {};
        const auto header = static_cast<unsigned char>(file[at]);
        // The length is 24-bit big-endian; the unsigned casts stop bytes from 0x80 up from
        // sign-extending. Bytes 00 00 22 give 34, so a first block ends at 4 + 4 + 34 = 42.
        const std::size_t length = (static_cast<unsigned char>(file[at + 1]) << 16) |
                                   (static_cast<unsigned char>(file[at + 2]) << 8) |
                                   static_cast<unsigned char>(file[at + 3]);
        at += 4 + length;
        // The top bit marks the last metadata block; it is tested after the advance, so at already
        // points past that block.
        if (header & 0x80) return file.substr(at);
    }
}

TEST(FlacTargetLevel, WritesTheFramesOfTheReferenceEncoderAtLevel8) {
    if (!SNDFILE_AVAILABLE) GTEST_SKIP() << "ffmpeg's FLAC encoder writes its own frames";
    fixtures::TempDir dir;
    const auto wav = fixtures::make_wav(dir.path(), "song.wav", 44100, 2, WavEncoding::pcm16, 1);
    const auto output = dir / "song.flac";
    const auto reference = dir / "reference.flac";
    ASSERT_EQ(
        fixtures::run_command({"flac", "--silent", "-8", "-o", reference.string(), wav.string()}),
        0);

    ASSERT_TRUE(target_checks::written(
        target_checks::run_target(FormatType::flac, wav.string(), output.string())));
    const std::string frames = flac_frames(fixtures::read_bytes(output));
    // Two empty strings would compare equal, so this must come before the comparison.
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(frames == flac_frames(fixtures::read_bytes(reference)));
}

}  // namespace
