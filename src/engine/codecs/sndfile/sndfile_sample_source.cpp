/*
 * Feeds a sound file to the float pipeline: the opener pairs libsndfile's rate and channel count
 * with the inspected depth and mask, and each block is read into one buffer that the next call
 * overwrites.
 */
#include "codecs/sndfile/sndfile_sample_source.h"

#include <vector>

#include "codecs/sndfile/sound_file.h"
#include "inputs/wav_depth.h"

namespace {

class SndfileSampleSource : public FloatSource {
  public:
    SndfileSampleSource(SoundFile file, const SF_INFO& info, const PcmFormat& format,
                        std::optional<long long> frames)
        : FloatSource(format),
          reader_(std::move(file), frames.value_or(0)),
          block_(static_cast<std::size_t>(kSoundBlockFrames * info.channels)) {}

    std::span<const float> next_block() override {
        const sf_count_t got = reader_.read(block_.data());
        // At the end got is 0, so the span is empty.
        return {block_.data(), static_cast<std::size_t>(got * format().channels)};
    }

  private:
    SoundReader reader_;
    std::vector<float> block_;
};

}  // namespace

std::unique_ptr<FloatSource> open_sndfile_source(const std::string& path,
                                                 const StreamInfo& stream) {
    SF_INFO info;
    SoundFile file = open_sound_read(path, info);
    if (!file) return nullptr;
    const PcmFormat format{info.samplerate, info.channels, wav_signal_depth(stream),
                           stream.channel_mask};
    return std::make_unique<SndfileSampleSource>(std::move(file), info, format, stream.frames);
}
