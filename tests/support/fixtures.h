#pragma once

// Fixture makers for the tests: temporary folders, generated audio, and independent readers
// (ffmpeg, ffprobe) to check outputs with something other than our own code.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fixtures {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

enum class WavEncoding { pcm8, pcm16, pcm24, pcm32, float32 };

// Interleaved samples in [-1, 1].
std::vector<double> sine(int rate, int channels, double seconds, double frequency = 1000.0,
                         double amplitude = 0.5);

// Writes a plain RIFF WAV by hand (independent of libsndfile). Integer encodings store
// round(x * 2^(bits-1)), clipped to the encoding's range. With a channel mask, the format chunk
// is WAVE_FORMAT_EXTENSIBLE and names that speaker layout.
void write_wav(const fs::path& path, int rate, int channels, WavEncoding encoding,
               const std::vector<double>& samples,
               std::optional<std::uint32_t> channel_mask = std::nullopt);

// The same file in the form for audio past 4 GiB, "RF64" or "BW64": a ds64 chunk first, holding
// the sizes, and 0xFFFFFFFF in the RIFF and data sizes. Every chunk of the WAV is kept.
fs::path to_rf64(const fs::path& wav, const fs::path& out, const std::string& form = "RF64");

// Puts a LIST/INFO chunk of these fields ({"INAM", "Title"}, ...) before the WAV's data chunk,
// as recorders and FFmpeg write their tags.
void add_riff_info(const fs::path& wav,
                   const std::vector<std::pair<std::string, std::string>>& fields);

// A short sine WAV (0.5 s by default) in folder/name.
fs::path make_wav(const fs::path& folder, const std::string& name, int rate, int channels,
                  WavEncoding encoding, double seconds = 0.5);

// Encodes a WAV with the reference `flac` tool, or with ffmpeg's ALAC encoder.
fs::path make_flac(const fs::path& wav, const fs::path& flac);
fs::path make_alac(const fs::path& source, const fs::path& m4a);

// Runs a command (argument vector, no shell); answers its exit status, or -1 when it cannot run.
int run_command(const std::vector<std::string>& args);
// Its standard output; empty when it cannot run.
std::string command_output(const std::vector<std::string>& args);

// Every sample of the first audio stream, decoded by ffmpeg as signed 32-bit integers (a 16-bit
// sample v comes out as v << 16). FLAC files are decoded by the reference decoder, flac -d,
// first: nothing when it finds a damaged frame or a wrong MD5.
std::vector<std::int32_t> decode_s32(const fs::path& path);
// The same as 32-bit floats.
std::vector<float> decode_f32(const fs::path& path);

// One entry of the first audio stream as ffprobe shows it ("codec_name", "sample_rate",
// "channels", "bits_per_raw_sample", "sample_fmt", ...).
std::string probe_stream(const fs::path& path, const std::string& entry);

// The whole file's bytes; writing bytes to a file.
std::string read_bytes(const fs::path& path);

// An MP4 file's top-level boxes, in order: each name with its offset.
std::vector<std::pair<std::string, std::size_t>> mp4_boxes(const fs::path& path);

// The UTF-8 text in another encoding, by iconv (sheets in the encodings people have).
std::string encoded(const std::string& utf8, const char* encoding);
void write_bytes(const fs::path& path, const std::string& bytes);

// The names in a folder, hidden ones too, sorted.
std::vector<std::string> names_in(const fs::path& folder);

}  // namespace fixtures
