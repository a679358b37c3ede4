// Odd but real sources through the driver: 32-bit, 4 to 8 channels, float, WAVE_FORMAT_EXTENSIBLE,
// damaged, cut and inconsistent files. An OK output holds every sample and channel (checked with
// flac -d and ffmpeg, not with our own decoders) or its entry says what the format could not hold;
// anything else fails with its reason and leaves no output.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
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
namespace fs = fixtures::fs;

// The reference encoder without FLAC's channel assignment, as a 4- or 8-channel recording
// arrives from other tools.
fs::path flac_without_channel_map(const fs::path& wav, const fs::path& flac) {
    if (fixtures::run_command({"flac", "--silent", "--force", "--channel-map=none", "-o",
                               flac.string(), wav.string()}) != 0)
        throw std::runtime_error("flac cannot encode " + wav.string());
    return flac;
}

fs::path flac_of(const fs::path& dir, int rate, int channels, WavEncoding encoding,
                 const std::string& name = "source.flac") {
    const auto wav = fixtures::make_wav(dir, name + ".wav", rate, channels, encoding, 0.4);
    return flac_without_channel_map(wav, dir / name);
}

// The bytes of a file, changed by edit.
fs::path edited(const fs::path& path, const std::function<void(std::string&)>& edit) {
    std::string bytes = fixtures::read_bytes(path);
    edit(bytes);
    fixtures::write_bytes(path, bytes);
    return path;
}

// The audio source the output is compared with: a WAV of the same samples.
struct Source {
    fs::path input;
    fs::path reference;  // empty for sources that must fail
};

Source wav_source(const fs::path& dir, int channels, WavEncoding encoding) {
    const auto wav = fixtures::make_wav(dir, "source.wav", 48000, channels, encoding, 0.4);
    return {wav, wav};
}

Source flac_source(const fs::path& dir, int channels, WavEncoding encoding) {
    const auto flac = flac_of(dir, 48000, channels, encoding);
    return {flac, flac.string() + ".wav"};
}

// A WAV whose format chunk is WAVE_FORMAT_EXTENSIBLE, naming a speaker layout, as recorders and
// most tools write files of more than two channels (and many of two).
Source extensible_wav(const fs::path& dir, int channels, WavEncoding encoding, std::uint32_t mask) {
    const auto wav = dir / "source.wav";
    fixtures::write_wav(wav, 48000, channels, encoding, fixtures::sine(48000, channels, 0.4), mask);
    return {wav, wav};
}

Source extensible_5_1(const fs::path& dir) {
    return extensible_wav(dir, 6, WavEncoding::pcm24, 0x3F);
}
Source extensible_stereo(const fs::path& dir) {
    return extensible_wav(dir, 2, WavEncoding::pcm16, 0x3);
}

// The reference encoder's FLAC of such a WAV, which names the mask in its
// WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment.
Source reference_flac_of(const Source& wav) {
    return {fixtures::make_flac(wav.input, wav.input.parent_path() / "source.flac"), wav.input};
}
Source flac_of_extensible_5_1(const fs::path& dir) {
    return reference_flac_of(extensible_5_1(dir));
}
Source flac_of_extensible_stereo(const fs::path& dir) {
    return reference_flac_of(extensible_stereo(dir));
}

// 24-bit values stored as floats, as a float WAV made from ALAC or FLAC holds them.
Source float_wav_of_24_bit_values(const fs::path& dir) {
    std::vector<double> samples = fixtures::sine(48000, 2, 0.4);
    for (double& s : samples) s = std::round(s * 8388608.0) / 8388608.0;
    const auto wav = dir / "source.wav";
    fixtures::write_wav(wav, 48000, 2, WavEncoding::float32, samples);
    return {wav, wav};
}

Source damaged_flac(const fs::path& dir) {
    const auto flac = flac_of(dir, 44100, 2, WavEncoding::pcm16);
    return {edited(flac,
                   [](std::string& b) {
                       for (std::size_t i = b.size() / 2; i < b.size() / 2 + 40; ++i) b[i] ^= 0x5A;
                   }),
            {}};
}

Source cut_flac(const fs::path& dir) {
    const auto flac = flac_of(dir, 44100, 2, WavEncoding::pcm16);
    return {edited(flac, [](std::string& b) { b.resize(b.size() * 2 / 3); }), {}};
}

// Two streams of different rates, one after the other, as a careless join gives.
Source joined_flac(const fs::path& dir) {
    const auto first = flac_of(dir, 44100, 2, WavEncoding::pcm16, "first.flac");
    const auto second = flac_of(dir, 48000, 2, WavEncoding::pcm16, "second.flac");
    const auto joined = dir / "joined.flac";
    fixtures::write_bytes(joined, fixtures::read_bytes(first) + fixtures::read_bytes(second));
    return {joined, {}};
}

// The stream information says 24 bits; the frames carry 16.
Source flac_with_wrong_depth(const fs::path& dir) {
    const auto flac = flac_of(dir, 44100, 2, WavEncoding::pcm16);
    return {edited(flac,
                   [](std::string& b) {
                       // Byte 12 of STREAMINFO ends with the depth's top bit; byte 13 starts
                       // with its low four bits (depth - 1 = 15 -> 23).
                       const std::size_t at = 8 + 13;
                       b[at] = static_cast<char>((b[at] & 0x0F) | (7 << 4));
                       b[at - 1] = static_cast<char>(b[at - 1] | 0x01);
                   }),
            {}};
}

// STREAMINFO edited: the body starts at byte 8 of the file.
Source flac_with_stream_info(const fs::path& dir, const std::function<void(std::string&)>& edit) {
    const auto flac = flac_of(dir, 44100, 2, WavEncoding::pcm16);
    return {edited(flac, [&](std::string& b) { edit(b); }), {}};
}

Source flac_with_wrong_md5(const fs::path& dir) {
    return flac_with_stream_info(dir, [](std::string& b) { b[8 + 18] ^= 0x7F; });
}

// The stream information declares half the frames the file holds.
Source flac_with_fewer_frames_declared(const fs::path& dir) {
    return flac_with_stream_info(dir, [](std::string& b) {
        std::uint32_t total = 0;
        for (int i = 14; i < 18; ++i) total = total << 8 | static_cast<unsigned char>(b[8 + i]);
        total /= 2;
        for (int i = 17; i >= 14; --i, total >>= 8) b[8 + i] = static_cast<char>(total & 0xFF);
    });
}

// The stream information says one channel; the frames carry two.
Source flac_with_wrong_channel_count(const fs::path& dir) {
    return flac_with_stream_info(dir, [](std::string& b) { b[8 + 12] &= static_cast<char>(0xF1); });
}

// An ID3v1 tag after the last frame, as some taggers leave: no audio is missing.
Source flac_with_bytes_after_the_last_frame(const fs::path& dir) {
    const Source source = flac_source(dir, 2, WavEncoding::pcm16);
    edited(source.input, [](std::string& b) { b += "TAG" + std::string(125, '\0'); });
    return source;
}

// Bytes flipped inside the audio of an ALAC file, which ffmpeg decodes with gaps and exit 0.
Source damaged_alac(const fs::path& dir) {
    const auto wav = fixtures::make_wav(dir, "source.wav", 44100, 2, WavEncoding::pcm16, 0.4);
    const auto m4a = fixtures::make_alac(wav, dir / "source.m4a");
    return {edited(m4a,
                   [](std::string& b) {
                       const std::size_t audio = b.find("mdat") + 2000;
                       for (std::size_t i = audio; i < audio + 40; ++i) b[i] ^= 0x5A;
                   }),
            {}};
}

// A 32-bit stereo ALAC, which ffmpeg 5.1's decoder refuses ("bps 33": 32 bits and one for the
// channel pair's difference): ffmpeg's encoder writes at most 24 bits, so its 16-bit file has the
// depth in its decoder configuration raised to 32.
Source alac_32bit(const fs::path& dir) {
    const auto wav = fixtures::make_wav(dir, "source.wav", 44100, 2, WavEncoding::pcm16, 0.4);
    const auto m4a = fixtures::make_alac(wav, dir / "source.m4a");
    return {edited(m4a,
                   [](std::string& b) {
                       // The "alac" box inside the sample entry: its version and flags, the
                       // frame length (4 bytes), the compatible version, then the depth.
                       const std::size_t box = b.find("alac", b.find("alac") + 4);
                       b.at(box + 4 + 4 + 4 + 1) = 32;
                   }),
            {}};
}

Source alac_source(const fs::path& dir, int channels, WavEncoding encoding) {
    const auto wav = fixtures::make_wav(dir, "source.wav", 48000, channels, encoding, 0.4);
    return {fixtures::make_alac(wav, dir / "source.m4a"), wav};
}

// The data chunk declares more audio than the file holds.
Source cut_wav(const fs::path& dir) {
    const auto wav = fixtures::make_wav(dir, "source.wav", 44100, 2, WavEncoding::pcm16, 0.4);
    return {edited(wav, [](std::string& b) { b.resize(b.size() - 1000); }), {}};
}

// The same sine in another WAV form, re-encoded by sox or ffmpeg (`command` before the output
// path): Sony Wave64 named .wav, ADPCM, A-law and µ-law, MP3 inside a WAV. The reference is the
// file itself, as ffmpeg decodes it, unless said otherwise.
Source coded_wav(const fs::path& dir, std::vector<std::string> command) {
    const auto pcm = fixtures::make_wav(dir, "pcm.wav", 48000, 2, WavEncoding::pcm16, 0.4);
    const auto coded = dir / "source.wav";
    // ffmpeg takes its input after "-i"; sox first.
    if (command.front() == "ffmpeg")
        command.insert(command.begin() + 1, {"-i", pcm.string()});
    else
        command.insert(command.begin() + 1, pcm.string());
    command.push_back(coded.string());
    if (fixtures::run_command(command) != 0)
        throw std::runtime_error("cannot make " + coded.string());
    fs::remove(pcm);
    return {coded, coded};
}

// With libsndfile, whose ADPCM decoders round as sox's do (ffmpeg's a few steps apart), the
// reference is sox's decoding into 16-bit PCM.
Source sox_wav(const fs::path& dir, const std::vector<std::string>& options) {
    std::vector<std::string> command = {"sox"};
    command.insert(command.end(), options.begin(), options.end());
    Source source = coded_wav(dir, command);
    if (!SNDFILE_AVAILABLE) return source;
    source.reference = dir / "decoded.wav";
    if (fixtures::run_command({"sox", source.input.string(), "-e", "signed-integer", "-b", "16",
                               source.reference.string()}) != 0)
        throw std::runtime_error("sox cannot decode " + source.input.string());
    return source;
}
// Sony Wave64 holds the PCM samples unchanged: the reference is the WAV it was made from.
Source w64_named_wav(const fs::path& dir) {
    const auto pcm = fixtures::make_wav(dir, "pcm.wav", 48000, 2, WavEncoding::pcm16, 0.4);
    const auto w64 = dir / "source.wav";
    if (fixtures::run_command({"sox", pcm.string(), "-t", "w64", w64.string()}) != 0)
        throw std::runtime_error("sox cannot make " + w64.string());
    return {w64, pcm};
}
Source ms_adpcm_wav(const fs::path& dir) {
    return sox_wav(dir, {"-e", "ms-adpcm"});
}
Source ima_adpcm_wav(const fs::path& dir) {
    return sox_wav(dir, {"-e", "ima-adpcm"});
}
Source a_law_wav(const fs::path& dir) {
    return sox_wav(dir, {"-e", "a-law"});
}
Source mu_law_wav(const fs::path& dir) {
    return sox_wav(dir, {"-e", "u-law"});
}
Source mp3_in_wav(const fs::path& dir) {
    return coded_wav(dir, {"ffmpeg", "-v", "error", "-c:a", "libmp3lame", "-f", "wav"});
}

// 64-bit float samples of sox's own sine, which 24 bits do not hold.
Source float64_wav(const fs::path& dir) {
    const auto wav = dir / "source.wav";
    if (fixtures::run_command({"sox", "-n", "-r", "48000", "-c", "2", "-e", "floating-point", "-b",
                               "64", wav.string(), "synth", "0.4", "sine", "1000", "vol", "0.4"}) !=
        0)
        throw std::runtime_error("sox cannot make " + wav.string());
    return {wav, wav};
}

struct OddCase {
    const char* name;
    std::function<Source(const fs::path&)> make;
    const char* format;
    // OK cases: the output's codec and channel count, and the start of the one note the entry
    // must show (or "" for none).
    const char* codec;
    int channels;
    const char* note;
    bool exact;  // every sample equal (otherwise within the lowest 8 of 32 bits)
    // Failing cases: a part of the reason.
    const char* reason;
    // Where set, the case fails with this reason in a build without libsndfile (and runs there).
    const char* reason_without_sndfile = nullptr;
    // Cases that need no libsndfile run in every build; where set, the output's layout as
    // ffprobe names it ("unknown" for a plain WAV, which names none).
    bool every_build = false;
    const char* layout = nullptr;
    // Where set, how far (in steps of 32 bits) a sample may be from the reference's decoding:
    // another decoder of a lossy form rounds a little differently.
    std::optional<long long> tolerance = std::nullopt;
    friend std::ostream& operator<<(std::ostream& out, const OddCase& c) { return out << c.name; }
};

OddCase ok(const char* name, std::function<Source(const fs::path&)> make, const char* format,
           const char* codec, int channels, const char* note = "", bool exact = true) {
    return {name, std::move(make), format, codec, channels, note, exact, nullptr};
}

OddCase fails(const char* name, std::function<Source(const fs::path&)> make, const char* format,
              const char* reason) {
    return {name, std::move(make), format, nullptr, 0, "", false, reason};
}

OddCase in_every_build(OddCase c) {
    c.every_build = true;
    return c;
}

// MP3 decoders (libsndfile's mpg123 against ffmpeg's own) are a little apart at some samples; a
// sample out of place or another length would be far more than a step of 16 bits.
OddCase decoded_within_a_step(OddCase c) {
    c.tolerance = 1 << 16;
    return c;
}

OddCase failing_without_sndfile(OddCase c, const char* reason) {
    c.reason_without_sndfile = reason;
    return c;
}

OddCase with_layout(OddCase c, const char* layout) {
    c.layout = layout;
    return c;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

class OddSource : public ::testing::TestWithParam<OddCase> {};

TEST_P(OddSource, IsConvertedWholeOrFailsWithItsReason) {
    const OddCase& c = GetParam();
    if (!SNDFILE_AVAILABLE && !c.every_build && !c.reason_without_sndfile)
        GTEST_SKIP() << "libFLAC decodes and encodes FLAC with libsndfile";
    const char* reason =
        !SNDFILE_AVAILABLE && c.reason_without_sndfile ? c.reason_without_sndfile : c.reason;
    const bool cd_wav = std::string(c.format) == "cd_wav";
    if (cd_wav && !CD_WAV_AVAILABLE) GTEST_SKIP() << "no CD WAV";
    fixtures::TempDir dir;
    const Source source = c.make(dir.path());
    const std::string source_bytes = fixtures::read_bytes(source.input);
    const auto out_dir = dir / "out";
    fs::create_directory(out_dir);

    const ConversionResult result =
        convert_file(source.input.string(), *parse_format(c.format), out_dir.string());
    EXPECT_EQ(fixtures::read_bytes(source.input), source_bytes);
    if (reason) {
        EXPECT_EQ(result.status, ConversionStatus::failed);
        ASSERT_TRUE(result.reason);
        EXPECT_NE(result.reason->find(reason), std::string::npos) << *result.reason;
        EXPECT_TRUE(fs::is_empty(out_dir)) << result.output_file;
        return;
    }
    ASSERT_EQ(result.status, ConversionStatus::ok) << result.reason.value_or("");
    const std::string notes = joined(result.notes);
    if (*c.note)
        EXPECT_EQ(notes.rfind(std::string("Note: ") + c.note, 0), 0u) << notes;
    else
        EXPECT_EQ(notes, "");
    const auto output = out_dir / result.output_file;
    EXPECT_EQ(fixtures::probe_stream(output, "codec_name"), c.codec);
    EXPECT_EQ(fixtures::probe_stream(output, "channels"), std::to_string(c.channels));
    if (c.layout) {
        EXPECT_EQ(fixtures::probe_stream(output, "channel_layout"), c.layout);
    }
    const auto expected = fixtures::decode_s32(source.reference);
    const auto actual = fixtures::decode_s32(output);
    ASSERT_FALSE(expected.empty());
    if (cd_wav) {  // resampled: the length scaled to 44100 Hz
        const long long rate = std::stoll(fixtures::probe_stream(source.reference, "sample_rate"));
        const auto frames = static_cast<long long>(expected.size()) / c.channels;
        EXPECT_LE(
            std::llabs(static_cast<long long>(actual.size()) / c.channels - frames * 44100 / rate),
            1);
        return;
    }
    ASSERT_EQ(actual.size(), expected.size());
    const long long allowed = c.tolerance ? *c.tolerance : c.exact ? 0 : 255;
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_LE(std::llabs(static_cast<long long>(expected[i]) - actual[i]), allowed)
            << "sample " << i;
}

// A WAV whose header says 44100 Hz and 16 bits is in CD format already, also when its data
// chunk is cut: it is skipped, and its entry says that it is cut.
TEST(CutCdFormatWav, IsSkippedWithANoteThatItIsCut) {
    if (!CD_WAV_AVAILABLE) GTEST_SKIP() << "no CD WAV";
    fixtures::TempDir dir;
    const Source source = cut_wav(dir.path());
    const auto out_dir = dir / "out";
    fs::create_directory(out_dir);
    const ConversionResult result =
        convert_file(source.input.string(), FormatType::cd_wav, out_dir.string());
    EXPECT_EQ(result.status, ConversionStatus::skipped);
    EXPECT_EQ(result.reason, "Already CD format");
    const std::vector<std::string> lines = format_conversion_entry(1, 1, result);
    ASSERT_EQ(lines.size(), 6u) << joined(lines);
    EXPECT_EQ(lines[1], "       Input: 44.1kHz / 16bit / WAV");
    EXPECT_EQ(lines[3],
              "       Note: the data chunk is cut: the file ends before its last frame (69560 of "
              "70560 bytes of audio)");
    EXPECT_EQ(lines[4], "       ... SKIPPED (Already CD format)");
    EXPECT_TRUE(fs::is_empty(out_dir));
}

Source flac32(const fs::path& dir) {
    return flac_source(dir, 2, WavEncoding::pcm32);
}
Source wav32(const fs::path& dir) {
    return wav_source(dir, 2, WavEncoding::pcm32);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, OddSource,
    ::testing::Values(
        // ffmpeg 5.1 decodes no samples of a 32-bit FLAC, and exits 0.
        failing_without_sndfile(ok("flac_32bit_to_wav", flac32, "wav", "pcm_s32le", 2),
                                "ffmpeg cannot decode 32-bit FLAC"),
        ok("flac_32bit_to_cd_wav", flac32, "cd_wav", "pcm_s16le", 2),
        failing_without_sndfile(ok("flac_32bit_to_alac", flac32, "alac", "alac", 2,
                                   "32bit \u2192 24bit: ", false),
                                "ffmpeg cannot decode 32-bit FLAC"),
        ok("wav_32bit_to_flac", wav32, "flac", "flac", 2),
        ok("wav_32bit_to_alac", wav32, "alac", "alac", 2, "32bit \u2192 24bit: ", false),
        ok("float_wav_of_24bit_values_to_flac", float_wav_of_24_bit_values, "flac", "flac", 2),
        ok(
            "float_wav_to_flac",
            [](const fs::path& d) { return wav_source(d, 2, WavEncoding::float32); }, "flac",
            "flac", 2, "32bit float \u2192 24bit: ", false),
        ok(
            "flac_4_channels_to_alac",
            [](const fs::path& d) { return flac_source(d, 4, WavEncoding::pcm16); }, "alac", "alac",
            4, "Channel layout quad stored as 4.0 (channels kept in order)"),
        ok(
            "flac_7_channels_to_alac",
            [](const fs::path& d) { return flac_source(d, 7, WavEncoding::pcm24); }, "alac", "alac",
            7, "Channel layout 6.1 stored as 6.1(back) (channels kept in order)"),
        ok(
            "flac_8_channels_to_alac",
            [](const fs::path& d) { return flac_source(d, 8, WavEncoding::pcm24); }, "alac", "alac",
            8, "Channel layout 7.1 stored as 7.1(wide) (channels kept in order)"),
        ok(
            "flac_8_channels_to_wav",
            [](const fs::path& d) { return flac_source(d, 8, WavEncoding::pcm24); }, "wav",
            "pcm_s24le", 8),
        fails("damaged_flac_to_wav", damaged_flac, "wav", "damaged"),
        fails("damaged_flac_to_alac", damaged_flac, "alac", "damaged"),
        fails("damaged_flac_to_cd_wav", damaged_flac, "cd_wav", "damaged"),
        fails("cut_flac_to_wav", cut_flac, "wav", "the file ends after"),
        fails("cut_flac_to_alac", cut_flac, "alac", "the file ends after"),
        fails("joined_flac_streams_to_wav", joined_flac, "wav", "damaged: lost sync"),
        fails("flac_with_wrong_md5_to_wav", flac_with_wrong_md5, "wav",
              "does not match the file's MD5 signature"),
        fails("flac_with_fewer_frames_declared_to_alac", flac_with_fewer_frames_declared, "alac",
              "frames its header declares"),
        fails("flac_with_wrong_channel_count_to_cd_wav", flac_with_wrong_channel_count, "cd_wav",
              "the stream changes from 1 to 2 channels"),
        ok("flac_with_bytes_after_the_last_frame_to_wav", flac_with_bytes_after_the_last_frame,
           "wav", "pcm_s16le", 2),
        fails("damaged_alac_to_wav", damaged_alac, "wav", "Error while decoding stream"),
        fails("damaged_alac_to_flac", damaged_alac, "flac", "Error while decoding stream"),
        in_every_build(fails("alac_32bit_to_wav", alac_32bit, "wav", "bps 33 is not implemented")),
        in_every_build(fails("alac_32bit_to_flac", alac_32bit, "flac",
                             "bps 33 is not implemented")),
        fails("alac_32bit_to_cd_wav", alac_32bit, "cd_wav", "bps 33 is not implemented"),
        // ALAC's six channels are 5.1, which a WAV names in WAVE_FORMAT_EXTENSIBLE.
        with_layout(in_every_build(ok(
                        "alac_6_channels_to_wav",
                        [](const fs::path& d) { return alac_source(d, 6, WavEncoding::pcm16); },
                        "wav", "pcm_s16le", 6)),
                    "5.1"),
        with_layout(ok(
                        "alac_6_channels_to_cd_wav",
                        [](const fs::path& d) { return alac_source(d, 6, WavEncoding::pcm16); },
                        "cd_wav", "pcm_s16le", 6),
                    "5.1"),
        fails("flac_with_wrong_depth_to_wav", flac_with_wrong_depth, "wav",
              "the stream changes from 24 to 16 bits"),
        // WAV forms that are not plain integer or float samples: their decoded samples, every
        // one, in every build (ffmpeg decodes them without libsndfile).
        in_every_build(ok("w64_named_wav_to_flac", w64_named_wav, "flac", "flac", 2)),
        in_every_build(ok("w64_named_wav_to_alac", w64_named_wav, "alac", "alac", 2)),
        in_every_build(ok("w64_named_wav_to_cd_wav", w64_named_wav, "cd_wav", "pcm_s16le", 2)),
        in_every_build(ok("ms_adpcm_wav_to_flac", ms_adpcm_wav, "flac", "flac", 2)),
        in_every_build(ok("ima_adpcm_wav_to_alac", ima_adpcm_wav, "alac", "alac", 2)),
        in_every_build(ok("ima_adpcm_wav_to_flac", ima_adpcm_wav, "flac", "flac", 2)),
        in_every_build(ok("a_law_wav_to_flac", a_law_wav, "flac", "flac", 2)),
        in_every_build(ok("mu_law_wav_to_alac", mu_law_wav, "alac", "alac", 2)),
        in_every_build(ok("mu_law_wav_to_cd_wav", mu_law_wav, "cd_wav", "pcm_s16le", 2)),
        decoded_within_a_step(in_every_build(ok("mp3_in_wav_to_flac", mp3_in_wav, "flac", "flac", 2,
                                                "", false))),
        in_every_build(ok("float64_wav_to_flac", float64_wav, "flac", "flac", 2,
                          "64bit float \u2192 24bit", false)),
        in_every_build(ok("float64_wav_to_alac", float64_wav, "alac", "alac", 2,
                          "64bit float \u2192 24bit", false)),
        fails("cut_wav_to_flac", cut_wav, "flac", "the file ends before its last frame"),
        fails("cut_wav_to_alac", cut_wav, "alac", "the file ends before its last frame"),
        ok("flac_of_extensible_5_1_to_wav", flac_of_extensible_5_1, "wav", "pcm_s24le", 6),
        in_every_build(ok("extensible_5_1_to_flac", extensible_5_1, "flac", "flac", 6)),
        with_layout(in_every_build(ok("extensible_5_1_to_alac", extensible_5_1, "alac", "alac", 6)),
                    "5.1"),
        in_every_build(ok("extensible_5_1_to_cd_wav", extensible_5_1, "cd_wav", "pcm_s16le", 6)),
        // Stereo in its default layout: WAV outputs are plain.
        with_layout(ok("flac_of_extensible_stereo_to_wav", flac_of_extensible_stereo, "wav",
                       "pcm_s16le", 2),
                    "unknown"),
        in_every_build(ok("extensible_stereo_to_flac", extensible_stereo, "flac", "flac", 2)),
        with_layout(in_every_build(ok("extensible_stereo_to_alac", extensible_stereo, "alac",
                                      "alac", 2)),
                    "stereo"),
        with_layout(in_every_build(ok("extensible_stereo_to_cd_wav", extensible_stereo, "cd_wav",
                                      "pcm_s16le", 2)),
                    "unknown")),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
