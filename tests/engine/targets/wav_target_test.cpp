/*
 * Converts FLAC and ALAC sources to WAV and checks the samples, the stream's shape and the raw
 * header bytes of what was written. Both parameterised suites go the same way: convert writes
 * output_, then output_ is held against wav_, the samples the source was made from. What codec or
 * header is right depends on SNDFILE_AVAILABLE, so each table row is resolved against that flag
 * before comparing. The header suite derives its expectation in expected_form and reads the actual
 * one with header_form. The plain tests at the end build their own files and call run_target
 * directly.
 */
#include "targets/wav_target.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "availability.h"
#include "engine/targets/target_checks.h"
#include "support/fixtures.h"
#include "tools/tool_runner.h"

namespace {

using fixtures::WavEncoding;

// The two names differ for FLAC sources only: flac_16bit expects pcm_s16le with libsndfile and
// pcm_f32le without it, while every ALAC row carries the same name twice.
struct WavExpected {
    const char* codec;  // of the output, with libsndfile
    const char* codec_without_sndfile;
};
using WavCase = target_checks::TargetCase<WavExpected>;
using WavTarget = target_checks::TargetSuite<WavExpected>;

TEST_P(WavTarget, KeepsRateChannelsAndSampleValues) {
    const WavCase& c = GetParam();
    ASSERT_TRUE(target_checks::written(convert(FormatType::wav, "song.wav")));

    const std::string codec =
        SNDFILE_AVAILABLE ? c.expected.codec : c.expected.codec_without_sndfile;
    EXPECT_TRUE(target_checks::stream_is(output_, codec, c.source.rate, c.source.channels));
    // The codec just checked also picks the comparison, because 32-bit floats cannot be matched
    // bit for bit with the integer samples of these sources.
    if (codec == "pcm_f32le")
        EXPECT_TRUE(target_checks::floats_of_integers(wav_, output_));
    else
        EXPECT_TRUE(target_checks::same_samples(wav_, output_));
}

// Each row gives a name, the source (extension, rate, channels, encoding) and the two codecs. The
// 8-bit FLAC is expected as 24-bit PCM, so its samples grow wider on the way, and 24-bit ALAC is
// expected as floats in both builds.
INSTANTIATE_TEST_SUITE_P(
    Sources, WavTarget,
    ::testing::Values(
        WavCase{"flac_16bit", {".flac", 44100, 2, WavEncoding::pcm16}, {"pcm_s16le", "pcm_f32le"}},
        WavCase{
            "flac_24bit_96k", {".flac", 96000, 2, WavEncoding::pcm24}, {"pcm_s24le", "pcm_f32le"}},
        WavCase{
            "flac_8bit_mono", {".flac", 22050, 1, WavEncoding::pcm8}, {"pcm_s24le", "pcm_f32le"}},
        WavCase{"alac_16bit", {".m4a", 44100, 2, WavEncoding::pcm16}, {"pcm_s16le", "pcm_s16le"}},
        WavCase{
            "alac_24bit_96k", {".m4a", 96000, 2, WavEncoding::pcm24}, {"pcm_f32le", "pcm_f32le"}},
        WavCase{
            "alac_24bit_mono", {".m4a", 48000, 1, WavEncoding::pcm24}, {"pcm_f32le", "pcm_f32le"}}),
    ::testing::PrintToStringParamName());

// A WAV output's header form as its bytes say: the format tag (and the sample format an
// extensible one names), the speaker mask, and whether a fact chunk is there.
struct HeaderForm {
    // Stays 0 when no "fmt " chunk is found. expected_form yields only 1, 3 or 0xFFFE here, so
    // such a file cannot match by accident.
    int format_tag = 0;
    int sample_format = 0;  // the tag itself, or the one WAVE_FORMAT_EXTENSIBLE names
    // Stays 0 for a plain tag, whose chunk has no mask field.
    std::uint32_t mask = 0;
    bool fact = false;
    friend bool operator==(const HeaderForm&, const HeaderForm&) = default;
    // GoogleTest prints both forms through this when a comparison fails.
    friend std::ostream& operator<<(std::ostream& out, const HeaderForm& f) {
        return out << "tag " << f.format_tag << " format " << f.sample_format << " mask " << f.mask
                   << (f.fact ? " fact" : " no fact");
    }
};

// Reads a little-endian number of up to four bytes, starting with the highest: the bytes FE FF
// give 0xFF, then 0xFFFE. The cast to unsigned char keeps a byte above 0x7F from being
// sign-extended over the higher bits, and at() throws if the file ends too early.
unsigned le(const std::string& bytes, std::size_t at, int size) {
    unsigned value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    return value;
}

HeaderForm header_form(const fixtures::fs::path& wav) {
    const std::string bytes = fixtures::read_bytes(wav);
    HeaderForm form;
    // Chunks start after the 12 bytes of "RIFF", size and "WAVE". Each needs 8 bytes for its id
    // and size, so a shorter tail ends the walk.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::size_t size = le(bytes, at + 4, 4);
        if (id == "fmt ") {
            form.format_tag = static_cast<int>(le(bytes, at + 8, 2));
            form.sample_format = form.format_tag;
            // In the extensible form the mask lies 20 bytes into the chunk's body and the
            // sub-format GUID 24 bytes in. The GUID's first two bytes hold the real sample format.
            if (form.format_tag == 0xFFFE) {
                form.mask = le(bytes, at + 8 + 20, 4);
                form.sample_format = static_cast<int>(le(bytes, at + 8 + 24, 2));
            }
        }
        if (id == "fact") form.fact = true;
        // The walk ends at the samples, so a fact chunk counts only if it comes before them.
        if (id == "data") break;
        // Chunks are padded to an even length that their size leaves out: a size of 5 moves on by
        // 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return form;
}

struct FormExpected {
    bool float_output;  // with libsndfile
};
using FormCase = target_checks::TargetCase<FormExpected>;
using WavHeaderForm = target_checks::TargetSuite<FormExpected>;

// The one rule: WAVE_FORMAT_EXTENSIBLE with the layout's mask for more than two channels, the
// plain tag of the samples otherwise; a fact chunk wherever the tag is not plain PCM. Without
// libsndfile, ffmpeg's WAV writer writes every WAV output (32-bit floats from FLAC), by its own
// rule: extensible also for samples of more than 16 bits, a fact chunk for floats only.
HeaderForm expected_form(const FormCase& c) {
    // The row's flag holds for libsndfile builds only. Otherwise the source decides: any FLAC, and
    // ALAC of 24 bits, becomes float.
    const bool is_float = SNDFILE_AVAILABLE ? c.expected.float_output
                                            : std::string(c.source.ext) == ".flac" ||
                                                  c.source.encoding == WavEncoding::pcm24;
    // 3 is the WAV tag for IEEE floats, 1 the one for integer PCM.
    const int sample_format = is_float ? 3 : 1;
    // 5.1, FLAC's and ALAC's own for six channels; ffmpeg's FLAC decoder places FLAC's surround
    // pair at the sides.
    const std::uint32_t six =
        !SNDFILE_AVAILABLE && std::string(c.source.ext) == ".flac" ? 0x60F : 0x3F;
    HeaderForm form{sample_format, sample_format, 0, false};
    const int channels = c.source.channels;
    // A 24-bit stereo ALAC shows the difference: with libsndfile it keeps the plain tag 3 and mask
    // 0, without it the tag is 0xFFFE and the mask 0x3.
    const bool extensible = channels > 2 || (!SNDFILE_AVAILABLE &&
                                             (is_float || c.source.encoding != WavEncoding::pcm16));
    if (extensible) {
        form.format_tag = 0xFFFE;
        // 0x3 is front left and right, 0x4 the front centre used for mono. The last branch takes
        // every other count as mono, so a row with a new channel count needs its own mask here.
        form.mask = channels == 6 ? six : channels == 2 ? 0x3 : 0x4;
    }
    // 16-bit audio with six channels has integer samples but the tag 0xFFFE, so a fact chunk is
    // expected with libsndfile and none without it.
    form.fact = SNDFILE_AVAILABLE ? form.format_tag != 1 : is_float;
    return form;
}

TEST_P(WavHeaderForm, FollowsOneRuleWhateverDecodedTheSource) {
    const FormCase& c = GetParam();
    if (!SNDFILE_AVAILABLE && c.source.encoding == WavEncoding::pcm32)
        GTEST_SKIP() << "ffmpeg cannot decode 32-bit FLAC";
    ASSERT_TRUE(target_checks::written(convert(FormatType::wav, "song.wav")));

    EXPECT_EQ(header_form(output_), expected_form(c));
    // The format read from the file, not the expected one, picks the comparison, so the samples
    // are still compared sensibly when the header check above has failed.
    if (header_form(output_).sample_format == 3)
        EXPECT_TRUE(target_checks::floats_of_integers(wav_, output_));
    else
        EXPECT_TRUE(target_checks::same_samples(wav_, output_));
}

// The last value of each row is float_output, true for 24-bit ALAC alone. The rate is 48000
// throughout, leaving container, sample size and channel count as what varies.
INSTANTIATE_TEST_SUITE_P(
    Roads, WavHeaderForm,
    ::testing::Values(
        FormCase{"flac_16bit_mono", {".flac", 48000, 1, WavEncoding::pcm16}, {false}},
        FormCase{"flac_16bit_stereo", {".flac", 48000, 2, WavEncoding::pcm16}, {false}},
        FormCase{"flac_24bit_stereo", {".flac", 48000, 2, WavEncoding::pcm24}, {false}},
        FormCase{"flac_32bit_stereo", {".flac", 48000, 2, WavEncoding::pcm32}, {false}},
        FormCase{"flac_16bit_6_channels", {".flac", 48000, 6, WavEncoding::pcm16}, {false}},
        FormCase{"flac_24bit_6_channels", {".flac", 48000, 6, WavEncoding::pcm24}, {false}},
        FormCase{"alac_16bit_mono", {".m4a", 48000, 1, WavEncoding::pcm16}, {false}},
        FormCase{"alac_16bit_stereo", {".m4a", 48000, 2, WavEncoding::pcm16}, {false}},
        FormCase{"alac_24bit_mono", {".m4a", 48000, 1, WavEncoding::pcm24}, {true}},
        FormCase{"alac_24bit_stereo", {".m4a", 48000, 2, WavEncoding::pcm24}, {true}},
        FormCase{"alac_16bit_6_channels", {".m4a", 48000, 6, WavEncoding::pcm16}, {false}},
        FormCase{"alac_24bit_6_channels", {".m4a", 48000, 6, WavEncoding::pcm24}, {true}}),
    ::testing::PrintToStringParamName());

// The two streams differ in rate, channels and length, so output made from the second could not
// pass for the first.
TEST(WavTargetAlac, TakesTheFirstOfTwoAudioStreams) {
    fixtures::TempDir dir;
    const auto first =
        fixtures::make_wav(dir.path(), "first.wav", 44100, 2, WavEncoding::pcm16, 0.2);
    const auto second =
        fixtures::make_wav(dir.path(), "second.wav", 48000, 1, WavEncoding::pcm16, 0.3);
    const auto source = dir / "two.m4a";
    // The explicit maps put both streams into the file in this order; by default ffmpeg would keep
    // only one audio stream.
    ASSERT_EQ(fixtures::run_command({"ffmpeg", "-v", "error", "-i", tool_path_arg(first.string()),
                                     "-i", tool_path_arg(second.string()), "-map", "0:a", "-map",
                                     "1:a", "-c:a", "alac", tool_path_arg(source.string())}),
              0);
    const auto output = dir / "two.wav";

    ASSERT_TRUE(target_checks::written(
        target_checks::run_target(FormatType::wav, source.string(), output.string())));
    EXPECT_TRUE(target_checks::same_samples(first, output));
}

// The source is a well-formed WAV and the output has another name, so neither bad content nor a
// clash of paths can explain the refusal.
TEST(WavTarget, RefusesOtherExtensions) {
    fixtures::TempDir dir;
    const auto wav = fixtures::make_wav(dir.path(), "song.wav", 44100, 2, WavEncoding::pcm16, 0.1);
    EXPECT_FALSE(target_checks::written(
        target_checks::run_target(FormatType::wav, wav.string(), (dir / "out.wav").string())));
}

}  // namespace
