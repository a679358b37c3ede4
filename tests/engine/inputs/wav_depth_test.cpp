// A WAV's depth, told the ways the program needs it, over the encodings a WAV header can state:
// the depth the log shows (libsndfile's, which also tells CD format; ffprobe's in a build
// without libsndfile), and the depth its samples are read and written at (checked on the FLAC
// output with the reference tool).

#include "inputs/wav_depth.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "availability.h"
#include "engine/conversion.h"
#include "engine/inspection.h"
#include "support/fixtures.h"

namespace {

std::string le(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// A plain stereo WAV at 44100 Hz of a tenth of a second of zero bytes, whose header states the
// format tag and bits per sample given, each sample taking `bytes` bytes.
void write_stated_wav(const fixtures::fs::path& path, int format_tag, int bits, int bytes) {
    const int channels = 2;
    const int rate = 44100;
    const int align = channels * bytes;
    const std::string data(static_cast<std::size_t>(align * rate / 10), '\0');
    const std::string format = le(format_tag, 2) + le(channels, 2) + le(rate, 4) +
                               le(rate * align, 4) + le(align, 2) + le(bits, 2);
    const std::string body = "WAVEfmt " + le(16, 4) + format + "data" +
                             le(static_cast<std::uint32_t>(data.size()), 4) + data;
    fixtures::write_bytes(path, "RIFF" + le(static_cast<std::uint32_t>(body.size()), 4) + body);
}

TEST(WavDepth, StoredForTheLogAndReadForTheSamples) {
    constexpr int kPcm = 1;
    constexpr int kFloat = 3;
    constexpr int kALaw = 6;
    constexpr std::optional<int> none;
    const struct {
        const char* name;
        int format_tag, bits, bytes;
        std::optional<int> stored;  // the log's depth: libsndfile's
        std::optional<int> probed;  // the log's depth without libsndfile: ffprobe's
        int signal;                 // the depth read, and written into FLAC
    } cases[] = {
        {"pcm_8", kPcm, 8, 1, none, 8, 24},      {"pcm_12_in_2_bytes", kPcm, 12, 2, 16, 16, 16},
        {"pcm_16", kPcm, 16, 2, 16, 16, 16},     {"pcm_20_in_3_bytes", kPcm, 20, 3, 24, 24, 24},
        {"pcm_24", kPcm, 24, 3, 24, 24, 24},     {"pcm_32", kPcm, 32, 4, 32, 32, 32},
        {"float_32", kFloat, 32, 4, 32, 32, 24}, {"float_64", kFloat, 64, 8, none, 64, 24},
        {"a_law", kALaw, 8, 1, none, 8, 24},
    };
    fixtures::TempDir dir;
    for (const auto& c : cases) {
        const auto wav = dir / (std::string(c.name) + ".wav");
        write_stated_wav(wav, c.format_tag, c.bits, c.bytes);
        const Result<StreamInfo> stream = inspect_stream(wav.string());
        ASSERT_TRUE(stream.ok()) << c.name << ": " << stream.reason();
        EXPECT_EQ(wav_stored_depth(*stream), c.stored) << c.name;
        EXPECT_EQ(get_input_file_info({wav.string(), stream}).bit_depth,
                  SNDFILE_AVAILABLE ? c.stored : c.probed)
            << c.name;
        EXPECT_EQ(wav_signal_depth(*stream), c.signal) << c.name;
        EXPECT_EQ(is_cd_format_wav(*stream), c.stored == 16) << c.name;  // all are 44.1 kHz
        if (!SNDFILE_AVAILABLE) continue;  // ffmpeg encodes FLAC at depths of its own then
        const ConversionResult result = convert_file(wav.string(), FormatType::flac, std::nullopt);
        ASSERT_EQ(result.status, ConversionStatus::ok)
            << c.name << ": " << result.reason.value_or("");
        EXPECT_EQ(fixtures::command_output(
                      {"metaflac", "--show-bps", (dir / result.output_file).string()}),
                  std::to_string(c.signal) + "\n")
            << c.name;
    }
}

}  // namespace
