/*
 * Encodes samples to ALAC by piping them into an ffmpeg process. Constructing the sink builds the
 * command and starts the process; each write then sends raw samples to its standard input, and
 * finish closes that input and waits for ffmpeg to end. Failures surface as exceptions, from write
 * when ffmpeg stops reading and from finish when its exit counts as a failure. The sink also
 * counts samples that lose bits, for the loss note.
 */
#include "codecs/alac_encoder.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "codecs/channel_layout.h"
#include "tool_runner.h"

namespace {

// ffmpeg applies options to the file named after them: those before "-i" describe the raw input,
// which has no header to tell its rate or layout, and those after it the output.
std::vector<std::string> encoder_command(const std::string& path, const PcmFormat& format,
                                         int compression_level) {
    // This runs while the sink's members are being set up, so an unsupported channel count throws
    // before any process starts.
    const std::optional<std::string> layout = alac_layout_name(format.channels);
    if (!layout) throw std::runtime_error("ALAC holds at most 8 channels");
    // The source's tags are not carried by ffmpeg: the tag step writes them afterwards.
    return {"ffmpeg", "-v", "error", "-f", format.bits <= 16 ? "s16le" : "s32le", "-ar",
            std::to_string(format.sample_rate), "-ch_layout", *layout, "-i", "pipe:0", "-c:a",
            "alac", "-compression_level", std::to_string(compression_level), "-map_metadata", "-1",
            "-movflags", "+faststart",
            // The output's name ends in ".part" until it is whole, so the muxer is named.
            "-f", "ipod", "-y", tool_path_arg(path)};
}

class AlacEncoder : public PcmSink {
  public:
    AlacEncoder(const std::string& path, const PcmFormat& format, int compression_level,
                std::stop_token stop)
        : bits_(format.bits),
          encoder_(encoder_command(path, format, compression_level), std::move(stop), true) {}

    void write(std::span<const std::int32_t> samples) override {
        // This must split at the same depth as the input format in encoder_command, or ffmpeg
        // would read the bytes at the wrong width.
        if (bits_ <= 16) {
            // Samples fill their 32 bits from the top, so the upper half is the 16-bit value:
            // 0x12340000 becomes 0x1234.
            shorts_.resize(samples.size());
            for (std::size_t i = 0; i < samples.size(); ++i)
                shorts_[i] = static_cast<std::int16_t>(samples[i] >> 16);
            send(shorts_.data(), shorts_.size() * sizeof(std::int16_t));
            return;
        }
        // ffmpeg keeps the upper 24 of the 32 bits.
        if (bits_ > 24)
            for (const std::int32_t sample : samples)
                if (sample & 0xFF) ++cut_;
        send(samples.data(), samples.size() * sizeof(std::int32_t));
    }

    void finish() override {
        // The closed pipe tells ffmpeg that the audio is complete. Waiting first would hang, with
        // ffmpeg itself waiting for more samples.
        encoder_.close_input();
        const int status = encoder_.wait();
        if (const auto failure = ffmpeg_failure(status, encoder_.errors()))
            throw std::runtime_error(*failure);
    }

    // Complete only after the last write, since the count grows with each one.
    std::optional<LossNote> loss_note() const override {
        if (cut_ == 0) return std::nullopt;
        return LossNote{std::to_string(bits_) + "bit \u2192 24bit: " + std::to_string(cut_) +
                            " samples lost their lowest bits (the ALAC encoder writes at most 24 "
                            "bits)",
                        24};
    }

  private:
    void send(const void* data, std::size_t size) {
        // Sends the bytes or throws; there is no partial success for the caller to handle.
        if (encoder_.write_input(static_cast<const char*>(data), size)) return;
        // The encoder stopped reading: its own words say why.
        const int status = encoder_.wait();
        throw std::runtime_error(
            ffmpeg_failure(status, encoder_.errors()).value_or("ffmpeg stopped reading"));
    }

    int bits_;
    // Samples whose low byte is not zero: 0x12345678 counts, 0x12345600 loses nothing. It stays 0
    // for depths up to 24.
    long long cut_ = 0;
    // Kept between writes so that its memory is reused.
    std::vector<std::int16_t> shorts_;
    ToolProcess encoder_;
};

}  // namespace

std::unique_ptr<PcmSink> open_alac_encoder(const std::string& path, const PcmFormat& format,
                                           int compression_level, std::stop_token stop) {
    return std::make_unique<AlacEncoder>(path, format, compression_level, std::move(stop));
}
