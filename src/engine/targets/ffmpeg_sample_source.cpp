/*
 * Runs ffmpeg as a child process and hands its raw float output on in blocks. The probe comes
 * first, because the raw stream has no header: its channel count alone says where one frame ends
 * and the next begins.
 */
#include "engine/targets/ffmpeg_sample_source.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "common/text_util.h"
#include "engine/inspection.h"
#include "engine/tool_runner.h"

namespace {

// For stereo, 32768 frames make a buffer of 65536 floats, or 262144 bytes.
constexpr std::size_t BLOCK_FRAMES = 1 << 15;

class FfmpegSampleSource : public SampleSource {
  public:
    // Members are initialised in the order they are declared, so the buffer exists before the
    // decoder starts.
    FfmpegSampleSource(const std::string& path, const SignalFormat& format, std::stop_token stop)
        : SampleSource(format),
          frame_bytes_(sizeof(float) * static_cast<std::size_t>(format.channels)),
          samples_(BLOCK_FRAMES * static_cast<std::size_t>(format.channels)),
          decoder_(
              {"ffmpeg", "-i", tool_path_arg(path), "-f", "f32le", "-acodec", "pcm_f32le", "-"},
              std::move(stop)) {}

    // The span points into samples_, so the next call overwrites it. At the end of the stream no
    // bytes arrive and the span is empty.
    std::span<const float> next_block() override {
        // The bytes are little-endian floats, the host's own order: read them in place.
        const std::size_t got = decoder_.read(reinterpret_cast<char*>(samples_.data()),
                                              samples_.size() * sizeof(float));
        // A stereo frame is 8 bytes: a read of 20 leaves 4 over and throws, as handing it on would
        // end the block inside a frame.
        if (got % frame_bytes_ != 0)
            throw std::runtime_error("the raw stream cannot be cut into frames of " +
                                     std::to_string(format().channels) + " channels");
        return {samples_.data(), got / sizeof(float)};
    }

    bool complete() override { return decoder_.wait() == 0; }

  private:
    std::size_t frame_bytes_;
    std::vector<float> samples_;
    ToolProcess decoder_;
};

// Zero and negative numbers are refused along with unreadable text, since the channel count later
// serves as a divisor through the frame size.
int whole_number_or_throw(const std::string& text, const char* what) {
    const std::optional<int> value = parse_whole_number(text);
    if (!value || *value <= 0)
        throw std::runtime_error(std::string("invalid ") + what + ": '" + text + "'");
    return *value;
}

}  // namespace

std::unique_ptr<SampleSource> open_ffmpeg_source(const std::string& path, std::stop_token stop) {
    // A failed probe becomes a default AudioInfo and goes through the same checks as a real one.
    const AudioInfo probe = get_audio_info_ffprobe(path).value_or(AudioInfo{});
    SignalFormat format;
    format.sample_rate = whole_number_or_throw(probe.sample_rate, "sample rate");
    format.channels = whole_number_or_throw(probe.channels, "channel count");
    // A missing depth does not stop the conversion; it is taken as 24 bits.
    format.source_depth = parse_whole_number(probe.bit_depth).value_or(24);
    return std::make_unique<FfmpegSampleSource>(path, format, std::move(stop));
}
