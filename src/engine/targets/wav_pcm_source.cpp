/*
 * Reads a WAV file through libsndfile as left-aligned 32-bit integers. Integer encodings are read
 * straight into the block, while float encodings pass through a second buffer and become 24-bit
 * values. The counts of changed samples grow with each block, so the loss note is complete only
 * after the last one.
 */
#include "targets/wav_pcm_source.h"

#include <cmath>
#include <vector>

#include "targets/sound_file.h"
#include "wav_header.h"

namespace {

bool is_float(int subtype) {
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
}

int bits_of(int subtype) {
    if (subtype == SF_FORMAT_PCM_16) return 16;
    if (subtype == SF_FORMAT_PCM_32) return 32;
    // Float encodings end here too, which matches the 24-bit values read_floats makes of them.
    return 24;
}

class WavPcmSource : public PcmSource {
  public:
    WavPcmSource(SoundFile file, const SF_INFO& info, const PcmFormat& format)
        : PcmSource(format),
          reader_(std::move(file), info.frames),
          floats_(is_float(info.format & SF_FORMAT_SUBMASK)),
          block_(static_cast<std::size_t>(SOUND_BLOCK_FRAMES * info.channels)) {
        if (floats_) float_block_.resize(block_.size());
    }

    std::span<const std::int32_t> next_block() override {
        const sf_count_t got = floats_ ? read_floats() : reader_.read(block_.data());
        return {block_.data(), static_cast<std::size_t>(got * format().channels)};
    }

    std::optional<LossNote> loss_note() const override {
        // Integer files never touch the counters and so carry no note.
        if (rounded_ == 0 && clipped_ == 0) return std::nullopt;
        std::string note = "32bit float \u2192 24bit: ";
        if (rounded_ > 0) note += std::to_string(rounded_) + " samples rounded";
        if (rounded_ > 0 && clipped_ > 0) note += ", ";
        if (clipped_ > 0) note += std::to_string(clipped_) + " samples clipped";
        return LossNote{note, 24};
    }

  private:
    // Floats in [-1, 1) that are whole multiples of 2^-23 are exact 24-bit values (as ALAC and
    // FLAC sources decoded to float are); others are rounded, and values past full scale clipped.
    sf_count_t read_floats() {
        const sf_count_t got = reader_.read(float_block_.data());
        const auto count = static_cast<std::size_t>(got * format().channels);
        for (std::size_t i = 0; i < count; ++i) {
            // Scaling by 2^23 turns 0.5 into 4194304. A double holds the product of a float
            // exactly, so a difference from the rounded value means a real fraction was lost.
            const double scaled = static_cast<double>(float_block_[i]) * 8388608.0;
            double value = std::nearbyint(scaled);
            if (value != scaled) ++rounded_;
            // Tested after rounding, which can itself pass the top: 8388607.5 rounds to 8388608 in
            // the default mode, and that sample counts as both rounded and clipped. An input of
            // 1.0 is clipped, while -1.0 just fits.
            if (value > 8388607.0 || value < -8388608.0) {
                ++clipped_;
                value = value > 0 ? 8388607.0 : -8388608.0;
            }
            // Moves the 24 bits to the top of the sample. The clipping above keeps this within
            // range: 8388607 * 256 is 2147483392.
            block_[i] = static_cast<std::int32_t>(value) * 256;
        }
        return got;
    }

    SoundReader reader_;
    bool floats_;
    std::vector<std::int32_t> block_;
    std::vector<float> float_block_;
    long long rounded_ = 0;
    long long clipped_ = 0;
};

}  // namespace

Result<std::unique_ptr<PcmSource>> open_wav_pcm_source(const std::string& path) {
    SF_INFO info;
    SoundFile file = open_sound_read(path, info);
    // Without a handle, libsndfile reports the error of the failed open.
    if (!file) return Result<std::unique_ptr<PcmSource>>::failure(sf_strerror(nullptr));
    PcmFormat format{info.samplerate, info.channels, bits_of(info.format & SF_FORMAT_SUBMASK),
                     std::nullopt};
    // The mask is optional: when this second reading of the header fails, it stays unset and the
    // file still opens.
    if (const Result<WavHeader> header = read_wav_header(path); header.ok())
        format.channel_mask = header->channel_mask;
    std::unique_ptr<PcmSource> source =
        std::make_unique<WavPcmSource>(std::move(file), info, format);
    return source;
}
