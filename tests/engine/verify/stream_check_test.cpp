/*
 * Checks how a stream's shape is read from a file and how two shapes are compared. The first test
 * writes small WAV, RF64, BW64 and FLAC files, then alters or cuts their bytes to see whether
 * inspect_stream refuses them or returns a shape with damage noted. The second needs no files: it
 * gives compare_streams hand-made shapes and checks the exact wording of each problem.
 */
#include "verify/stream_check.h"

#include "engine/inspection.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fixtures.h"

namespace {

using fixtures::WavEncoding;
namespace fs = fixtures::fs;

// 0.5 s of 48 kHz stereo.
constexpr long long kFrames = 24000;

// Sets only the fields the comparison cases vary; frames may be empty, which stands for an unknown
// length.
StreamInfo shape(int channels, int rate, std::optional<long long> frames) {
    StreamInfo info;
    info.channels = channels;
    info.sample_rate = rate;
    info.frames = frames;
    return info;
}

// Overwrites four bytes in place, lowest first, as RIFF sizes are stored. The string must already
// reach to at + 4.
void set_le32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

TEST(StreamInspection, ReadsWavRf64AndFlacHeadersAndNamesACutDataChunk) {
    fixtures::TempDir dir;
    const auto wav = fixtures::make_wav(dir.path(), "song.wav", 48000, 2, WavEncoding::pcm24);
    const auto flac = fixtures::make_flac(wav, dir / "song.flac");
    const std::string bytes = fixtures::read_bytes(wav);
    // Position of the data chunk's id; its 32-bit size follows four bytes later.
    const std::size_t data = bytes.find("data");

    // The FLAC is made from the WAV, so both headers must give the same shape.
    for (const fs::path& path : {wav, flac}) {
        const Result<StreamInfo> shape = inspect_stream(path.string());
        ASSERT_TRUE(shape.ok()) << path << ": " << shape.reason();
        EXPECT_EQ(shape->channels, 2);
        EXPECT_EQ(shape->sample_rate, 48000);
        EXPECT_EQ(shape->frames, kFrames);
    }

    // A writer that never came back to set the size: the data runs to the end of the file.
    std::string open_size = bytes;
    set_le32(open_size, data + 4, 0xFFFFFFFF);
    fixtures::write_bytes(dir / "open.wav", open_size);
    EXPECT_EQ(inspect_stream((dir / "open.wav").string())->frames, kFrames);

    // RF64 and BW64 keep the sizes in ds64; their 32-bit fields say 0xFFFFFFFF.
    for (const char* form : {"RF64", "BW64"}) {
        // The form is also used as the file name, so the two rounds do not overwrite each other.
        const fs::path wide = fixtures::to_rf64(wav, dir / (std::string(form) + ".wav"), form);
        const Result<StreamInfo> shape = inspect_stream(wide.string());
        ASSERT_TRUE(shape.ok()) << form << ": " << shape.reason();
        EXPECT_EQ(shape->frames, kFrames) << form;
        EXPECT_EQ(shape->bit_depth, 24) << form;
        EXPECT_FALSE(shape->damage) << form;
    }

    // A ds64 data size past what any file holds (the fuzzer's find) is damage, never a negative
    // length.
    std::string huge = fixtures::read_bytes(fixtures::to_rf64(wav, dir / "huge.wav", "RF64"));
    // The data size stands at byte 28: 12 bytes of file header, 8 of chunk header and 8 for the
    // RIFF size come before it. With 0xEE as the highest byte, the value would be negative as a
    // signed 64-bit number. The explicit length of 8 is needed because the literal starts with a
    // zero byte.
    huge.replace(28, 8, std::string("\x00\x00\x00\x00\x00\x00\x00\xEE", 8));
    fixtures::write_bytes(dir / "huge.wav", huge);
    EXPECT_EQ(inspect_stream((dir / "huge.wav").string()).reason(), "the ds64 chunk is damaged");

    // A cut data chunk: the header is read, the damage is named.
    fixtures::write_bytes(dir / "cut.wav", bytes.substr(0, bytes.size() - 600));
    const Result<StreamInfo> cut = inspect_stream((dir / "cut.wav").string());
    ASSERT_TRUE(cut.ok()) << cut.reason();
    EXPECT_EQ(cut->sample_rate, 48000);
    // A frame of 24-bit stereo takes 6 bytes, so the 600 bytes cut off are 100 frames, leaving
    // 23900.
    EXPECT_EQ(cut->frames, kFrames - 100);
    // Asserted rather than expected, because the next line dereferences it.
    ASSERT_TRUE(cut->damage);
    // rfind with position 0 can match only at the start, which makes this a prefix test that
    // leaves the rest of the message free.
    EXPECT_EQ(cut->damage->rfind("the file ends before its last frame", 0), 0u) << *cut->damage;
    const std::string cut_rf64 =
        fixtures::read_bytes(fixtures::to_rf64(wav, dir / "cut_rf64.wav", "RF64"));
    fixtures::write_bytes(dir / "cut_rf64.wav", cut_rf64.substr(0, cut_rf64.size() - 600));
    // Here the intended length comes from ds64, so the cut must be noticed against that 64-bit
    // size too.
    EXPECT_TRUE(inspect_stream((dir / "cut_rf64.wav").string())->damage);

    // The extension alone must not make a file pass as FLAC.
    fixtures::write_bytes(dir / "text.flac", "not a flac file");
    EXPECT_EQ(inspect_stream((dir / "text.flac").string()).reason(), "not a FLAC file");
}

// The tolerance is in frames: 1001 against 1000 fits with a tolerance of 1, while 999 fails with
// 0. A length of zero and an unknown one both give "holds no audio" instead of a frame count, and
// a wrong channel count or rate is reported though the length matches.
TEST(StreamCheck, AnOutputMustHoldTheSourcesChannelsRateAndLength) {
    const StreamInfo source = shape(2, 48000, 1000);
    const struct {
        StreamInfo output;
        long long tolerance;
        std::optional<std::string> problem;
    } cases[] = {
        {shape(2, 48000, 1000), 0, std::nullopt},
        {shape(2, 48000, 1001), 1, std::nullopt},
        {shape(2, 48000, 999), 0, "the output holds 999 frames instead of 1000"},
        {shape(2, 48000, 0), 0, "the output holds no audio"},
        {shape(2, 48000, std::nullopt), 0, "the output holds no audio"},
        {shape(5, 48000, 1000), 0, "the output has 5 channels instead of 2"},
        {shape(2, 44100, 1000), 0, "the output's rate is 44100 Hz instead of 48000 Hz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compare_streams(source, c.output, c.tolerance), c.problem)
            << c.problem.value_or("fits");
    // A source of unknown length still needs some audio.
    EXPECT_EQ(compare_streams(shape(2, 48000, std::nullopt), shape(2, 48000, 5), 0), std::nullopt);
}

}  // namespace
