#include "codecs/ffmpeg/ffmpeg_encoder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

#include "conversion_stopped.h"
#include "support/fixtures.h"
#include "tools/tool_runner.h"

namespace {

namespace fs = std::filesystem;

// A few frames of a ramp that wraps around within the depth, left-aligned.
std::vector<std::int32_t> ramp(int channels, int bits, int frames) {
    std::vector<std::int32_t> samples;
    samples.reserve(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
    const std::int64_t range = std::int64_t{1} << bits;
    for (int i = 0; i < frames * channels; ++i) {
        std::int64_t value = (std::int64_t{i} * 37 - frames) % range;
        if (value >= range / 2) value -= range;
        if (value < -range / 2) value += range;
        samples.push_back(static_cast<std::int32_t>(value * (std::int64_t{1} << (32 - bits))));
    }
    return samples;
}

struct WrittenCase {
    const char* name;
    int channels;
    int bits;
    FfmpegEncoding encoding;
    const char* codec;   // as ffprobe names the output's
    const char* layout;  // as ffprobe names the output's
    friend std::ostream& operator<<(std::ostream& out, const WrittenCase& c) {
        return out << c.name;
    }
};

class FfmpegEncoderWrites : public ::testing::TestWithParam<WrittenCase> {};

// The samples arrive whole, in the declared layout, through the muxer named (the output's name
// does not say which).
TEST_P(FfmpegEncoderWrites, TheSamplesItIsFedInTheDeclaredLayout) {
    const WrittenCase& c = GetParam();
    fixtures::TempDir dir;
    const fs::path out = dir / "out.part";
    const std::vector<std::int32_t> samples = ramp(c.channels, c.bits, 4096);
    const auto sink = open_ffmpeg_encoder(out.string(), {48000, c.channels, c.bits, std::nullopt},
                                          c.encoding, {});
    sink->write(samples);
    sink->finish();
    EXPECT_EQ(fixtures::probe_stream(out, "codec_name"), c.codec);
    EXPECT_EQ(fixtures::probe_stream(out, "channel_layout"), c.layout);
    EXPECT_EQ(fixtures::decode_s32(out), samples);
    EXPECT_FALSE(sink->loss_note());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FfmpegEncoderWrites,
    ::testing::Values(
        WrittenCase{
            "wav_side_layout", 6, 24,
            FfmpegEncoding{
                .codec = {"-c:a", "pcm_s24le", "-bitexact"}, .muxer = "wav", .layout = "5.1(side)"},
            "pcm_s24le", "5.1(side)"},
        WrittenCase{"flac_mask_in_hex", 4, 16,
                    FfmpegEncoding{.codec = {"-c:a", "flac"}, .muxer = "flac", .layout = "0x603"},
                    "flac", "quad(side)"},
        WrittenCase{"alac_stereo", 2, 16,
                    FfmpegEncoding{.codec = {"-c:a", "alac"}, .muxer = "ipod", .layout = "stereo"},
                    "alac", "stereo"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the encoder loses is reported as the encoding says: a known loss as it is, lowest bits
// cut from deeper samples counted.
TEST(FfmpegEncoder, ReportsTheLossItsEncodingNames) {
    fixtures::TempDir dir;
    const PcmFormat format{48000, 2, 32, std::nullopt};
    // Every other sample has bits below the upper 24.
    std::vector<std::int32_t> samples(200);
    for (int i = 0; i < 200; ++i) samples[static_cast<std::size_t>(i)] = (i << 8) | (i % 2);
    FfmpegEncoding counted{.codec = {"-c:a", "alac"}, .muxer = "ipod", .layout = "stereo"};
    counted.cut_below_24_bits_because = "the ALAC encoder writes at most 24 bits";
    FfmpegEncoding known{.codec = {"-c:a", "flac"}, .muxer = "flac", .layout = "stereo"};
    known.known_loss = LossNote{"32bit \u2192 24bit (said beforehand)", 24};
    for (const FfmpegEncoding& encoding : {counted, known}) {
        const auto sink = open_ffmpeg_encoder((dir / "out.part").string(), format, encoding, {});
        sink->write(samples);
        sink->finish();
        const auto note = sink->loss_note();
        ASSERT_TRUE(note);
        EXPECT_EQ(note->bits_written, 24);
        if (encoding.known_loss) {
            EXPECT_EQ(note->text, known.known_loss->text);
        } else {
            EXPECT_EQ(note->text,
                      "32bit \u2192 24bit: 100 samples lost their lowest bits (the "
                      "ALAC encoder writes at most 24 bits)");
        }
    }
}

// An encoder ffmpeg cannot run fails with ffmpeg's own reason, and no further input is taken.
TEST(FfmpegEncoder, AFailingEncoderGivesItsReason) {
    fixtures::TempDir dir;
    const auto sink = open_ffmpeg_encoder(
        (dir / "out.part").string(), {44100, 2, 16, std::nullopt},
        {.codec = {"-c:a", "no_such_codec"}, .muxer = "wav", .layout = "stereo"}, {});
    try {
        for (int i = 0; i < 64; ++i) sink->write(ramp(2, 16, 1 << 14));
        sink->finish();
        FAIL() << "the encoder did not fail";
    } catch (const std::runtime_error& failure) {
        EXPECT_NE(std::string(failure.what()).find("no_such_codec"), std::string::npos)
            << failure.what();
    }
}

// An M4A onto an output that cannot go back in the file: the muxer's own line says why, not
// ffmpeg's "Error initializing output stream 0:0 --" that follows it.
TEST(FfmpegEncoder, AFailingMuxerGivesItsCauseNotFfmpegsWrapper) {
    fixtures::TempDir dir;
    const auto fifo = dir / "out.part";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ToolProcess reader({"cat", fifo.string()});
    const auto sink =
        open_ffmpeg_encoder(fifo.string(), {44100, 2, 16, std::nullopt},
                            {.codec = {"-c:a", "alac"}, .muxer = "ipod", .layout = "stereo"}, {});
    try {
        for (int i = 0; i < 64; ++i) sink->write(ramp(2, 16, 1 << 14));
        sink->finish();
        FAIL() << "the encoder did not fail";
    } catch (const std::runtime_error& failure) {
        EXPECT_EQ(std::string(failure.what()), "muxer does not support non seekable output");
    }
}

// A stop ends the encoder: the sink's next step says the conversion was stopped.
TEST(FfmpegEncoder, AStopEndsTheEncoder) {
    fixtures::TempDir dir;
    std::stop_source stop;
    const auto sink = open_ffmpeg_encoder(
        (dir / "out.part").string(), {44100, 2, 16, std::nullopt},
        {.codec = {"-c:a", "flac"}, .muxer = "flac", .layout = "stereo"}, stop.get_token());
    sink->write(ramp(2, 16, 4096));
    stop.request_stop();
    EXPECT_THROW(
        {
            for (int i = 0; i < 64; ++i) sink->write(ramp(2, 16, 1 << 14));
            sink->finish();
        },
        ConversionStopped);
}

}  // namespace
