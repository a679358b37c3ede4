/*
 * Opens a sound file through libsndfile and hands it out as blocks of interleaved floats. The
 * opener derives the format from the header and moves the handle into the source, whose reader
 * fills one buffer that each call reuses.
 */
#include "targets/sndfile_sample_source.h"

#include <vector>

#include "targets/sound_file.h"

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
    SndfileSampleSource(SoundFile file, const SF_INFO& info, const PcmFormat& format)
        : SampleSource(format),
          reader_(std::move(file), info.frames),
          block_(static_cast<std::size_t>(SOUND_BLOCK_FRAMES * info.channels)) {}

    std::span<const float> next_block() override {
        const sf_count_t got = reader_.read(block_.data());
        // The reader counts frames but the span counts samples: 1000 stereo frames give 2000
        // floats. A count of zero gives the empty span that marks the end.
        return {block_.data(), static_cast<std::size_t>(got * format().channels)};
    }

  private:
    SoundReader reader_;
    std::vector<float> block_;
};

}  // namespace

std::unique_ptr<SampleSource> open_sndfile_source(const std::string& path) {
    SF_INFO info;
    SoundFile file = open_sound_read(path, info);
    if (!file) return nullptr;
    // The mask strips the container type, leaving the encoding that source_depth_of compares.
    const PcmFormat format{info.samplerate, info.channels,
                           source_depth_of(info.format & SF_FORMAT_SUBMASK), std::nullopt};
    return std::make_unique<SndfileSampleSource>(std::move(file), info, format);
}
