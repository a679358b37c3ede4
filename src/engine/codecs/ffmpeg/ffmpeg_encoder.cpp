/*
 * Pipes raw PCM into an ffmpeg process that writes the output file. The command line comes from
 * the format and the encoding's data, and constructing the sink starts the process. Callers then
 * write blocks, call finish once, and read loss_note last, since the cut count grows with the
 * writes. A broken pipe and a failed exit both become exceptions worded by ffmpeg_failure.
 */
#include "codecs/ffmpeg/ffmpeg_encoder.h"

#include <stdexcept>

#include "common/text_util.h"
#include "tools/tool_runner.h"

namespace {

std::vector<std::string> encoder_command(const std::string& path, const PcmFormat& format,
                                         const FfmpegEncoding& encoding) {
    std::vector<std::string> args = {"ffmpeg",
                                     "-v",
                                     kFfmpegLogLevel,
                                     "-f",
                                     format.bits <= 16 ? "s16le" : "s32le",
                                     "-ar",
                                     std::to_string(format.sample_rate)};
    // ffmpeg applies options to the input that follows them, so the layout or count must stand
    // before pipe:0.
    if (encoding.layout) {
        args.insert(args.end(), {"-ch_layout", *encoding.layout});
    } else {
        args.insert(args.end(), {"-ac", std::to_string(format.channels)});
    }
    args.insert(args.end(), {"-i", "pipe:0"});
    // The pipe is input 0, so these paths become 1, 2 and so on, in vector order.
    for (const std::string& input : encoding.extra_inputs)
        args.insert(args.end(), {"-i", tool_path_arg(input)});
    args.insert(args.end(), {"-map", "0:a"});
    args.insert(args.end(), encoding.codec.begin(), encoding.codec.end());
    // The source's tags are not carried by ffmpeg: the tag step writes them afterwards.
    args.insert(args.end(),
                {"-map_metadata", "-1", "-f", encoding.muxer, "-y", tool_path_arg(path)});
    return args;
}

class FfmpegEncoder : public PcmSink {
  public:
    FfmpegEncoder(const std::string& path, const PcmFormat& format, const FfmpegEncoding& encoding,
                  std::stop_token stop)
        : bits_(format.bits),
          known_loss_(encoding.known_loss),
          cut_because_(encoding.cut_below_24_bits_because),
          encoder_(encoder_command(path, format, encoding), std::move(stop),
                   ToolProcess::Input::fed) {}

    void write(std::span<const std::int32_t> samples) override {
        if (bits_ <= 16) {
            // Keeps the upper half of each left-aligned sample: 0x12340000 becomes 0x1234, and an
            // 8-bit 0x7F000000 becomes 0x7F00, still left-aligned.
            shorts_.resize(samples.size());
            for (std::size_t i = 0; i < samples.size(); ++i)
                shorts_[i] = static_cast<std::int16_t>(samples[i] >> 16);
            send(shorts_.data(), shorts_.size() * sizeof(std::int16_t));
            return;
        }
        // The low 8 bits are what a 24-bit encoder drops: 0x12345601 counts as cut, 0x12345600
        // does not.
        if (cut_because_ && bits_ > 24)
            for (const std::int32_t sample : samples)
                if (sample & 0xFF) ++cut_;
        send(samples.data(), samples.size() * sizeof(std::int32_t));
    }

    void finish() override {
        // ffmpeg reads until its input ends, so waiting before closing the pipe would hang.
        encoder_.close_input();
        const int status = encoder_.wait();
        if (const auto failure = ffmpeg_failure(status, encoder_.errors()))
            throw std::runtime_error(*failure);
    }

    std::optional<LossNote> loss_note() const override {
        if (known_loss_) return known_loss_;
        if (cut_ == 0) return std::nullopt;
        // A count above 0 means write found cut_because_ set, so it can be dereferenced here.
        return LossNote{std::to_string(bits_) + "bit \u2192 24bit: " + counted(cut_, "sample") +
                            (cut_ == 1 ? " lost its" : " lost their") + " lowest bits (" +
                            *cut_because_ + ")",
                        24};
    }

  private:
    void send(const void* data, std::size_t size) {
        if (encoder_.write_input(static_cast<const char*>(data), size)) return;
        // The encoder stopped reading: its own words say why.
        const int status = encoder_.wait();
        // The fallback covers an ffmpeg that quit early with no failure to report.
        throw std::runtime_error(
            ffmpeg_failure(status, encoder_.errors()).value_or("ffmpeg stopped reading"));
    }

    int bits_;
    std::optional<LossNote> known_loss_;
    std::optional<std::string> cut_because_;
    long long cut_ = 0;
    std::vector<std::int16_t> shorts_;
    ToolProcess encoder_;
};

}  // namespace

std::unique_ptr<PcmSink> open_ffmpeg_encoder(const std::string& path, const PcmFormat& format,
                                             const FfmpegEncoding& encoding, std::stop_token stop) {
    return std::make_unique<FfmpegEncoder>(path, format, encoding, std::move(stop));
}
