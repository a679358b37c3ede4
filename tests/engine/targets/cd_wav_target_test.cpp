/*
 * Runs the CD WAV conversion on generated audio and examines the decoded result in units of one
 * 16-bit step. High-resolution sources are checked for format, length and level, 44.1 kHz 16-bit
 * sources for unchanged samples, constant signals for the statistics of the dither, and full-scale
 * signals for clipping; the last tests cover failures. Tests that index decoded samples assert the
 * length first. The final test runs only when CD_WAV_AVAILABLE is false, and the others skip in
 * that case.
 */
#include "targets/cd_wav_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "availability.h"
#include "engine/conversion.h"
#include "engine/conversion_log.h"
#include "engine/targets/target_checks.h"
#include "support/fixtures.h"

namespace {

using fixtures::WavEncoding;

// A macro rather than a function because GTEST_SKIP returns from the function it stands in: inside
// a helper it would leave only the helper, and the test body would carry on.
#define SKIP_WITHOUT_CD_WAV() \
    if (!CD_WAV_AVAILABLE) GTEST_SKIP() << "CD WAV needs libsndfile and libsoxr"

// Samples of a 16-bit file as ffmpeg decodes them, in 16-bit steps.
std::vector<double> decode_16bit_steps(const fixtures::fs::path& path) {
    std::vector<double> steps;
    // A 16-bit sample widened to 32 bits sits in the upper half, so scaling by 2^-16 restores it:
    // 65536000 becomes 1000. The result is exact in a double, which lets tests compare steps with
    // ==.
    for (const std::int32_t value : fixtures::decode_s32(path))
        steps.push_back(std::ldexp(static_cast<double>(value), -16));
    return steps;
}

using CdWavCase = target_checks::TargetCase<target_checks::NothingMore>;
using CdWavFromHighRes = target_checks::TargetSuite<target_checks::NothingMore>;

TEST_P(CdWavFromHighRes, Is44100Hz16BitWithTheSourcesChannelsLengthAndLevel) {
    SKIP_WITHOUT_CD_WAV();
    const CdWavCase& c = GetParam();
    const int channels = c.source.channels;
    constexpr double seconds = 0.5;
    ASSERT_TRUE(target_checks::written(convert(FormatType::cd_wav, "song_cd.wav", seconds)));

    ASSERT_TRUE(target_checks::stream_is(output_, "pcm_s16le", 44100, channels));
    const std::vector<double> samples = decode_16bit_steps(output_);
    // Samples are interleaved, so the count is divided by the channels. The cast to a signed type
    // keeps the difference below from wrapping when the output is short; half a second should give
    // 22050 frames, give or take one.
    const auto frames = static_cast<long>(samples.size()) / channels;
    EXPECT_LE(std::abs(frames - std::lround(seconds * 44100)), 1);

    // The 1 kHz sine of amplitude 0.5 keeps its level: RMS over whole periods, away from the
    // edges.
    const double expected_rms = 0.5 / std::sqrt(2.0) * 32768;
    // At 44.1 kHz, 441 frames hold exactly 10 periods of 1 kHz, so the window covers 400 whole
    // periods and the RMS does not depend on phase. It starts 50 ms in and ends at frame 19845,
    // about 50 ms before the end.
    constexpr long first = 2205, count = 441L * 40;
    ASSERT_GE(frames, first + count);
    for (int channel = 0; channel < channels; ++channel) {
        double power = 0;
        for (long f = first; f < first + count; ++f) {
            const double s = samples[static_cast<std::size_t>(f * channels + channel)];
            power += s * s;
        }
        // The expected RMS is about 11585 steps. A limit of 0.01 dB allows an error of roughly 0.1
        // percent, or some 13 steps.
        const double level_db = 20 * std::log10(std::sqrt(power / count) / expected_rms);
        EXPECT_LT(std::abs(level_db), 0.01) << "channel " << channel;
    }
}

// Test names are made from the printed case, so each name must be unique within the suite and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sources, CdWavFromHighRes,
    ::testing::Values(CdWavCase{"flac_mono", {".flac", 96000, 1, WavEncoding::pcm24}, {}},
                      CdWavCase{"flac_stereo", {".flac", 96000, 2, WavEncoding::pcm24}, {}},
                      CdWavCase{"flac_six_channels", {".flac", 96000, 6, WavEncoding::pcm24}, {}},
                      CdWavCase{"alac_mono", {".m4a", 96000, 1, WavEncoding::pcm24}, {}},
                      CdWavCase{"alac_stereo", {".m4a", 96000, 2, WavEncoding::pcm24}, {}},
                      CdWavCase{"alac_six_channels", {".m4a", 96000, 6, WavEncoding::pcm24}, {}},
                      CdWavCase{"wav_stereo", {".wav", 96000, 2, WavEncoding::pcm24}, {}}),
    ::testing::PrintToStringParamName());

using CdWavFromCdAudio = target_checks::TargetSuite<target_checks::NothingMore>;

// Neither resampled nor dithered, 16-bit audio at 44.1 kHz comes out unchanged.
TEST_P(CdWavFromCdAudio, IsBitIdentical) {
    SKIP_WITHOUT_CD_WAV();
    ASSERT_TRUE(target_checks::written(convert(FormatType::cd_wav, "song_cd.wav", 0.5)));
    EXPECT_TRUE(target_checks::same_samples(wav_, output_));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, CdWavFromCdAudio,
    ::testing::Values(CdWavCase{"flac", {".flac", 44100, 2, WavEncoding::pcm16}, {}},
                      CdWavCase{"m4a", {".m4a", 44100, 2, WavEncoding::pcm16}, {}}),
    ::testing::PrintToStringParamName());

struct DitherCase {
    const char* name;
    double offset;  // the source's value above a 16-bit step, in steps
    // How often the output lands one step below, on, and one step above that step: for
    // triangular noise d on (-1, 1), P(offset + d < -0.5) and so on.
    double below, on, above;
    // GoogleTest uses this to show a failing case by its name instead of as raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const DitherCase& c) {
        return out << c.name;
    }
};

class CdWavDither : public ::testing::TestWithParam<DitherCase> {};

// Feeds a constant level to each channel, so that whatever differs from it in the output is
// rounding plus dither. The source is already at 44.1 kHz, which keeps resampling out of the
// measurement.
TEST_P(CdWavDither, IsTriangularOneStepWideAndIndependentPerChannel) {
    SKIP_WITHOUT_CD_WAV();
    const DitherCase& c = GetParam();
    fixtures::TempDir dir;
    constexpr int frames = 44100;
    constexpr double base[2] = {1000, -1000};
    std::vector<double> samples;
    // One 16-bit step is 256 steps of the 24-bit source, so offsets of 0.25 and 0.5 (64 and 128)
    // are stored exactly.
    for (int f = 0; f < frames; ++f)
        for (const double step : base) samples.push_back((step + c.offset) / 32768);
    const auto source = dir / "source.wav";
    fixtures::write_wav(source, 44100, 2, WavEncoding::pcm24, samples);
    const auto output = dir / "song_cd.wav";

    ASSERT_TRUE(target_checks::written(
        target_checks::run_target(FormatType::cd_wav, source.string(), output.string())));

    const std::vector<double> out = decode_16bit_steps(output);
    ASSERT_EQ(out.size(), samples.size());
    int counts[3] = {0, 0, 0};
    double noise_sum = 0, cross = 0, power[2] = {0, 0};
    for (std::size_t i = 0; i < out.size(); i += 2) {
        double noise[2];
        for (int channel = 0; channel < 2; ++channel) {
            const double step = out[i + channel] - base[channel];
            ASSERT_TRUE(step == -1 || step == 0 || step == 1) << "sample " << i + channel;
            ++counts[static_cast<int>(step) + 1];
            // Measured from the true source value, not from the step below it. With offset 0.25,
            // outputs of -1, 0 and 1 give errors of -1.25, -0.25 and 0.75, which average to zero
            // at the expected frequencies.
            noise[channel] = step - c.offset;
            noise_sum += noise[channel];
            power[channel] += noise[channel] * noise[channel];
        }
        cross += noise[0] * noise[1];
    }
    const auto total = static_cast<double>(out.size());
    EXPECT_NEAR(counts[0] / total, c.below, 0.01);
    EXPECT_NEAR(counts[1] / total, c.on, 0.01);
    EXPECT_NEAR(counts[2] / total, c.above, 0.01);
    EXPECT_NEAR(noise_sum / total, 0, 0.01);
    // Normalised correlation of the two channels' errors: near 1 if both shared one noise
    // sequence, near 0 if independent. Over 44100 frames chance alone gives about 0.005, well
    // inside the limit.
    EXPECT_NEAR(cross / std::sqrt(power[0] * power[1]), 0, 0.03);
}

// The frequencies are tail areas of the triangle. For offset 0.25, falling below needs d < -0.75,
// which is 0.25 squared over 2 = 0.03125; landing above needs d > 0.25, which is 0.75 squared over
// 2 = 0.28125; the rest is 0.6875.
INSTANTIATE_TEST_SUITE_P(Offsets, CdWavDither,
                         ::testing::Values(DitherCase{"on_a_step", 0.0, 0.125, 0.75, 0.125},
                                           DitherCase{"quarter_step", 0.25, 0.03125, 0.6875,
                                                      0.28125},
                                           DitherCase{"half_step", 0.5, 0.0, 0.5, 0.5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CdWavClipping, FullScaleClipsInsteadOfWrappingAround) {
    SKIP_WITHOUT_CD_WAV();
    fixtures::TempDir dir;
    // Dither alone carries a full-scale 24-bit sample past the 16-bit range.
    std::vector<double> constant;
    // Left holds positive and right negative full scale, so even indexes of the interleaved output
    // test the upper limit and odd ones the lower.
    for (int f = 0; f < 4410; ++f) constant.insert(constant.end(), {1.0, -1.0});
    const auto source = dir / "constant.wav";
    fixtures::write_wav(source, 44100, 2, WavEncoding::pcm24, constant);
    const auto output = dir / "constant_cd.wav";

    ASSERT_TRUE(target_checks::written(
        target_checks::run_target(FormatType::cd_wav, source.string(), output.string())));
    const std::vector<double> out = decode_16bit_steps(output);
    ASSERT_EQ(out.size(), constant.size());
    // +full scale is 32767.99 steps: with noise it rounds to 32767 or clips there. -full scale
    // is -32768 steps: it clips there or, with noise above half a step, rounds to -32767.
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i % 2 == 0)
            ASSERT_EQ(out[i], 32767) << "sample " << i;
        else
            ASSERT_TRUE(out[i] == -32768 || out[i] == -32767) << "sample " << i << ": " << out[i];
    }
}

TEST(CdWavClipping, ResamplerOvershootClips) {
    SKIP_WITHOUT_CD_WAV();
    fixtures::TempDir dir;
    const auto source = dir / "sine.wav";
    fixtures::write_wav(source, 96000, 1, WavEncoding::pcm24,
                        fixtures::sine(96000, 1, 0.5, 100.0, 1.0));
    const auto output = dir / "sine_cd.wav";

    ASSERT_TRUE(target_checks::written(
        target_checks::run_target(FormatType::cd_wav, source.string(), output.string())));
    const std::vector<double> out = decode_16bit_steps(output);
    // Also guarantees a non-empty range, without which dereferencing max_element and min_element
    // would be undefined.
    ASSERT_GE(out.size(), 22000u);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), -32768);
    // Away from the edges every sample follows the clipped sine within a few steps.
    for (std::size_t n = 500; n + 500 < out.size(); ++n) {
        const double ideal = std::clamp(
            32768 * std::sin(2 * M_PI * 100.0 * static_cast<double>(n) / 44100), -32768.0, 32767.0);
        // The sine climbs by up to 467 steps per sample at its zero crossings, so a limit of 4
        // also catches a time shift of about a hundredth of a sample. A wrapped peak would miss by
        // tens of thousands.
        ASSERT_LE(std::abs(out[n] - ideal), 4) << "sample " << n;
    }
}

TEST(CdWavErrors, AnUnreadableSourceFailsWithTheReasonTheErrorLineRepeats) {
    SKIP_WITHOUT_CD_WAV();
    fixtures::TempDir dir;
    const auto source = dir / "noise.wav";
    fixtures::write_bytes(source, "RIFF and nothing else");
    const ConversionResult result = convert_file(source.string(), FormatType::cd_wav, std::nullopt);
    EXPECT_EQ(result.status, ConversionStatus::failed);
    // Must stop the test on failure, since the lines below dereference the optional.
    ASSERT_TRUE(result.reason);
    EXPECT_EQ(failure_text(result), "Conversion failed: " + *result.reason);
    EXPECT_EQ(format_cd_wav_error_line(result), "CD WAV conversion error: " + *result.reason);
    EXPECT_FALSE(fixtures::fs::exists(dir / "noise_cd.wav"));
}

// The source is a properly encoded FLAC, so the failure comes from the build and not from the
// input. Unlike the unreadable source above, this failure has a text but yields no error line.
TEST(CdWavWithoutComponents, EveryConversionFailsWithoutAnErrorLine) {
    if (CD_WAV_AVAILABLE) GTEST_SKIP() << "libsndfile and libsoxr are built in";
    fixtures::TempDir dir;
    const auto wav =
        fixtures::make_wav(dir.path(), "source.wav", 96000, 2, WavEncoding::pcm24, 0.2);
    const auto flac = fixtures::make_flac(wav, dir / "song.flac");
    const ConversionResult result = convert_file(flac.string(), FormatType::cd_wav, std::nullopt);
    EXPECT_EQ(result.status, ConversionStatus::failed);
    EXPECT_EQ(failure_text(result),
              "Conversion failed: this build has no CD WAV conversion (it needs libsndfile and "
              "libsoxr)");
    EXPECT_EQ(format_cd_wav_error_line(result), std::nullopt);
    EXPECT_FALSE(fixtures::fs::exists(dir / "song_cd.wav"));
}

}  // namespace
