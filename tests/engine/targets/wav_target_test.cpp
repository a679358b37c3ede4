#include "targets/wav_target.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "availability.h"
#include "engine/targets/target_checks.h"
#include "support/fixtures.h"
#include "tool_runner.h"

namespace {

using fixtures::WavEncoding;

struct WavCase {
    const char* name;
    const char* source_ext;  // ".flac" or ".m4a"
    int rate;
    int channels;
    WavEncoding encoding;
    const char* codec;  // of the output, with libsndfile
    const char* codec_without_sndfile;
    friend std::ostream& operator<<(std::ostream& out, const WavCase& c) { return out << c.name; }
};

class WavTarget : public ::testing::TestWithParam<WavCase> {};

TEST_P(WavTarget, KeepsRateChannelsAndSampleValues) {
    const WavCase& c = GetParam();
    fixtures::TempDir dir;
    const auto wav =
        fixtures::make_wav(dir.path(), "source.wav", c.rate, c.channels, c.encoding, 0.3);
    const auto source = target_checks::encode_as(wav, c.source_ext);
    const auto output = dir / "song.wav";

    ASSERT_TRUE(target_checks::written(
        target_checks::run_target(FormatType::wav, source.string(), output.string())));

    const std::string codec = SNDFILE_AVAILABLE ? c.codec : c.codec_without_sndfile;
    EXPECT_TRUE(target_checks::stream_is(output, codec, c.rate, c.channels));
    if (codec == "pcm_f32le")
        EXPECT_TRUE(target_checks::floats_of_integers(wav, output));
    else
        EXPECT_TRUE(target_checks::same_samples(wav, output));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, WavTarget,
    ::testing::Values(
        WavCase{"flac_16bit", ".flac", 44100, 2, WavEncoding::pcm16, "pcm_s16le", "pcm_f32le"},
        WavCase{"flac_24bit_96k", ".flac", 96000, 2, WavEncoding::pcm24, "pcm_s24le", "pcm_f32le"},
        WavCase{"flac_8bit_mono", ".flac", 22050, 1, WavEncoding::pcm8, "pcm_s24le", "pcm_f32le"},
        WavCase{"alac_16bit", ".m4a", 44100, 2, WavEncoding::pcm16, "pcm_s16le", "pcm_s16le"},
        WavCase{"alac_24bit_96k", ".m4a", 96000, 2, WavEncoding::pcm24, "pcm_f32le", "pcm_f32le"},
        WavCase{"alac_24bit_mono", ".m4a", 48000, 1, WavEncoding::pcm24, "pcm_f32le", "pcm_f32le"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WavTargetAlac, TakesTheFirstOfTwoAudioStreams) {
    fixtures::TempDir dir;
    const auto first =
        fixtures::make_wav(dir.path(), "first.wav", 44100, 2, WavEncoding::pcm16, 0.2);
    const auto second =
        fixtures::make_wav(dir.path(), "second.wav", 48000, 1, WavEncoding::pcm16, 0.3);
    const auto source = dir / "two.m4a";
    ASSERT_EQ(fixtures::run_command({"ffmpeg", "-v", "error", "-i", tool_path_arg(first.string()),
                                     "-i", tool_path_arg(second.string()), "-map", "0:a", "-map",
                                     "1:a", "-c:a", "alac", tool_path_arg(source.string())}),
              0);
    const auto output = dir / "two.wav";

    ASSERT_TRUE(target_checks::written(
        target_checks::run_target(FormatType::wav, source.string(), output.string())));
    EXPECT_TRUE(target_checks::same_samples(first, output));
}

TEST(WavTarget, RefusesOtherExtensions) {
    fixtures::TempDir dir;
    const auto wav = fixtures::make_wav(dir.path(), "song.wav", 44100, 2, WavEncoding::pcm16, 0.1);
    EXPECT_FALSE(target_checks::written(
        target_checks::run_target(FormatType::wav, wav.string(), (dir / "out.wav").string())));
}

}  // namespace
