#include "engine/targets/sndfile_sample_source.h"

#include <stdexcept>
#include <vector>

#include "engine/targets/sound_file.h"

namespace {

// 16-bit PCM counts as 16, 32-bit integer and float as 32, every other encoding as 24 (so 8-bit
// sources are dithered too).
int source_depth_of(int subtype) {
    if (subtype == SF_FORMAT_PCM_16) return 16;
    if (subtype == SF_FORMAT_PCM_32 || subtype == SF_FORMAT_FLOAT) return 32;
    return 24;
}

class SndfileSampleSource : public SampleSource {
  public:
    SndfileSampleSource(SoundFile file, const SF_INFO& info, const SignalFormat& format)
        : SampleSource(format),
          file_(std::move(file)),
          expected_frames_(info.frames),
          block_(static_cast<std::size_t>(SOUND_BLOCK_FRAMES * info.channels)) {}

    std::span<const float> next_block() override {
        const sf_count_t got = sf_readf_float(file_.get(), block_.data(), SOUND_BLOCK_FRAMES);
        if (got > 0) {
            read_frames_ += got;
            return {block_.data(), static_cast<std::size_t>(got * format().channels)};
        }
        if (sf_error(file_.get()) != SF_ERR_NO_ERROR)
            throw std::runtime_error(sf_strerror(file_.get()));
        if (read_frames_ < expected_frames_)
            throw std::runtime_error("the file ends before its last frame");
        return {};
    }

  private:
    SoundFile file_;
    sf_count_t expected_frames_;
    sf_count_t read_frames_ = 0;
    std::vector<float> block_;
};

}  // namespace

std::unique_ptr<SampleSource> open_sndfile_source(const std::string& path) {
    SF_INFO info;
    SoundFile file = open_sound_read(path, info);
    if (!file) return nullptr;
    const SignalFormat format{info.samplerate, info.channels,
                              source_depth_of(info.format & SF_FORMAT_SUBMASK)};
    return std::make_unique<SndfileSampleSource>(std::move(file), info, format);
}
