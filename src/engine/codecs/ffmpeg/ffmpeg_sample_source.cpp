#include "codecs/ffmpeg/ffmpeg_sample_source.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "codecs/channel_layout.h"
#include "inputs/wav_depth.h"
#include "tools/tool_runner.h"

namespace {

constexpr std::size_t kBlockFrames = 1 << 15;

// The raw decode into Sample (float or int32, "f32le" or "s32le"), handed out as Base's blocks.
template <typename Base, typename Sample>
class FfmpegDecoder : public Base {
  public:
    template <typename Format>
    FfmpegDecoder(const std::string& path, const Format& format, const std::string& raw,
                  std::stop_token stop)
        : Base(format),
          frame_bytes_(sizeof(Sample) * static_cast<std::size_t>(format.channels)),
          samples_(kBlockFrames * static_cast<std::size_t>(format.channels)),
          decoder_({"ffmpeg", "-v", kFfmpegLogLevel, "-err_detect", "crccheck", "-i",
                    tool_path_arg(path), "-map", "0:a:0", "-f", raw, "-acodec", "pcm_" + raw, "-"},
                   std::move(stop)) {}

    std::span<const Sample> next_block() override {
        // The bytes are little-endian, the host's own order: read them in place.
        const std::size_t got = decoder_.read(reinterpret_cast<char*>(samples_.data()),
                                              samples_.size() * sizeof(Sample));
        if (got == 0 || got % frame_bytes_ != 0) {
            // A decoder that a stop ended says so here, before its output is judged.
            const int status = decoder_.wait();
            if (got % frame_bytes_ != 0)
                throw std::runtime_error("the raw stream cannot be cut into frames of " +
                                         std::to_string(frame_bytes_ / sizeof(Sample)) +
                                         " channels");
            if (const auto failure = ffmpeg_failure(status, decoder_.errors()))
                throw std::runtime_error(*failure);
        }
        return {samples_.data(), got / sizeof(Sample)};
    }

  private:
    std::size_t frame_bytes_;
    std::vector<Sample> samples_;
    ToolProcess decoder_;
};

// ffmpeg 5.1's FLAC decoder yields no samples for a 32-bit FLAC and still exits 0.
void require_decodable(const StreamInfo& stream) {
    if (stream.container == Container::flac && stream.bit_depth > 24)
        throw std::runtime_error("ffmpeg cannot decode 32-bit FLAC");
}

}  // namespace

std::optional<std::uint32_t> ffmpeg_channel_mask(const StreamInfo& stream) {
    switch (stream.container) {
        case Container::wav:
            return stream.channel_mask;
        case Container::flac:
            if (stream.channel_mask) return stream.channel_mask;
            return ffmpeg_flac_channel_mask(stream.channels);
        case Container::mp4:
            return alac_channel_mask(stream.channels);
    }
    return std::nullopt;
}

namespace {

// A coded WAV's stated width (4 for ADPCM, 8 for A-law) is not that of its decoded samples: they
// come as the signal depth its in-process reading gives too.
int decoded_depth(const StreamInfo& stream) {
    if (stream.container == Container::wav && stream.codec == Codec::other)
        return wav_signal_depth(stream);
    return stream.bit_depth;
}

}  // namespace

std::unique_ptr<FloatSource> open_ffmpeg_source(const std::string& path, const StreamInfo& stream,
                                                std::stop_token stop,
                                                std::optional<std::uint32_t> channel_mask) {
    require_decodable(stream);
    const int bits = decoded_depth(stream);
    const PcmFormat format{stream.sample_rate, stream.channels, bits > 0 ? bits : 24, channel_mask};
    return std::make_unique<FfmpegDecoder<FloatSource, float>>(path, format, "f32le",
                                                               std::move(stop));
}

std::unique_ptr<IntegerSource> open_ffmpeg_pcm_source(const std::string& path,
                                                      const StreamInfo& stream,
                                                      std::stop_token stop,
                                                      std::optional<std::uint32_t> channel_mask) {
    require_decodable(stream);
    int bits = decoded_depth(stream);
    if (bits <= 0 || bits > 32) bits = 32;
    const PcmFormat format{stream.sample_rate, stream.channels, bits, channel_mask};
    return std::make_unique<FfmpegDecoder<IntegerSource, std::int32_t>>(path, format, "s32le",
                                                                        std::move(stop));
}
