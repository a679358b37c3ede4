/*
 * Reads a WAV file as left-aligned 32-bit integers, one block per next_block call until an empty
 * one marks the end. A flag set at opening picks the path: integers are read directly into block_,
 * floats into a second buffer that read_floats converts. That conversion also keeps running totals
 * of altered samples, from which loss_note builds its text, so the note is final after the last
 * block. Here the length the reader holds the file to is libsndfile's own frame count.
 */
#include "codecs/wav_pcm_source.h"

#include <cmath>
#include <vector>

#include "codecs/sound_file.h"
#include "wav_depth.h"

namespace {

class WavPcmSource : public PcmSource {
  public:
    WavPcmSource(SoundFile file, const SF_INFO& info, const PcmFormat& format, bool floats)
        : PcmSource(format),
          reader_(std::move(file), info.frames),
          floats_(floats),
          block_(static_cast<std::size_t>(SOUND_BLOCK_FRAMES * info.channels)) {
        // Allocated for float files alone, with one element for each element of block_.
        if (floats_) float_block_.resize(block_.size());
    }

    // The returned view is valid until the next call, which refills the same buffer.
    std::span<const std::int32_t> next_block() override {
        const sf_count_t got = floats_ ? read_floats() : reader_.read(block_.data());
        return {block_.data(), static_cast<std::size_t>(got * format().channels)};
    }

    // Nothing is reported when each sample converted exactly; otherwise a text such as "32bit
    // float → 24bit: 12 samples rounded, 3 samples clipped" comes out, with a zero count left out.
    std::optional<LossNote> loss_note() const override {
        if (rounded_ == 0 && clipped_ == 0) return std::nullopt;
        const int bits = format().bits;
        std::string note = "32bit float \u2192 " + std::to_string(bits) + "bit: ";
        if (rounded_ > 0) note += std::to_string(rounded_) + " samples rounded";
        if (rounded_ > 0 && clipped_ > 0) note += ", ";
        if (clipped_ > 0) note += std::to_string(clipped_) + " samples clipped";
        return LossNote{note, bits};
    }

  private:
    // Floats in [-1, 1) that are whole multiples of 2^-(bits-1) are exact integers of the signal's
    // depth (as ALAC and FLAC sources of 24 bits decoded to float are); others are rounded, and
    // values past full scale clipped.
    sf_count_t read_floats() {
        const sf_count_t got = reader_.read(float_block_.data());
        const auto count = static_cast<std::size_t>(got * format().channels);
        const int bits = format().bits;
        const double full_scale = std::ldexp(1.0, bits - 1);
        for (std::size_t i = 0; i < count; ++i) {
            // Widening to double is exact and the factor is a power of two, so a difference
            // between value and scaled comes from nearbyint alone.
            const double scaled = static_cast<double>(float_block_[i]) * full_scale;
            double value = std::nearbyint(scaled);
            if (value != scaled) ++rounded_;
            // The integer range is lopsided: at 24 bits -1.0 fits as -8388608, but 1.0 scales to
            // 8388608 and is clipped to 8388607.
            if (value > full_scale - 1 || value < -full_scale) {
                ++clipped_;
                value = value > 0 ? full_scale - 1 : -full_scale;
            }
            // Fills the word from the top, sign included: at 24 bits the factor is 256, so
            // -8388608 becomes -2147483648, the lowest 32-bit value.
            block_[i] = static_cast<std::int32_t>(value) * (1 << (32 - bits));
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

Result<std::unique_ptr<PcmSource>> open_wav_pcm_source(const std::string& path,
                                                       const StreamInfo& stream) {
    SF_INFO info;
    SoundFile file = open_sound_read(path, info);
    if (!file) return Result<std::unique_ptr<PcmSource>>::failure(sf_strerror(nullptr));
    const PcmFormat format{info.samplerate, info.channels, wav_signal_depth(stream),
                           stream.channel_mask};
    std::unique_ptr<PcmSource> source = std::make_unique<WavPcmSource>(
        std::move(file), info, format, stream.codec == Codec::pcm_float);
    return source;
}
