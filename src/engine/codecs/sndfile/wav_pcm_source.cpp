/*
 * Decodes a WAV file through libsndfile into blocks of 32-bit integers, each sample at the top of
 * its word. Integer files go from the reader straight into block_; float files pass through
 * float_block_, where read_floats scales, rounds and clips them and counts what changed. The
 * counts grow with each block, so loss_note is complete once next_block has reached the end. The
 * opening function pairs the file's rate and channel count with the depth, codec and layout
 * already held in the stream description.
 */
#include "codecs/sndfile/wav_pcm_source.h"

#include <cmath>
#include <vector>

#include "codecs/sndfile/sound_file.h"
#include "common/text_util.h"
#include "inputs/wav_depth.h"

namespace {

class WavPcmSource : public IntegerSource {
  public:
    // float_bits: the width of the source's float samples (32 or 64); 0 for integer sources.
    WavPcmSource(SoundFile file, const SF_INFO& info, const PcmFormat& format, int float_bits,
                 std::optional<long long> frames)
        : IntegerSource(format),
          reader_(std::move(file), frames.value_or(0)),
          float_bits_(float_bits),
          block_(static_cast<std::size_t>(kSoundBlockFrames * info.channels)) {
        // Integer sources leave this buffer empty, and float_bits_ keeps them from touching it;
        // for float sources it must match block_ in size, since read_floats walks both with one
        // index.
        if (float_bits_ > 0) float_block_.resize(block_.size());
    }

    // The span points into block_, so the next call overwrites it; at the end of the file the
    // reader answers 0 and the span is empty.
    std::span<const std::int32_t> next_block() override {
        const sf_count_t got = float_bits_ > 0 ? read_floats() : reader_.read(block_.data());
        return {block_.data(), static_cast<std::size_t>(got * format().channels)};
    }

    std::optional<LossNote> loss_note() const override {
        if (rounded_ == 0 && clipped_ == 0) return std::nullopt;
        const int bits = format().bits;
        std::string note =
            std::to_string(float_bits_) + "bit float \u2192 " + std::to_string(bits) + "bit: ";
        if (rounded_ > 0) note += counted(rounded_, "sample") + " rounded";
        if (rounded_ > 0 && clipped_ > 0) note += ", ";
        if (clipped_ > 0) note += counted(clipped_, "sample") + " clipped";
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
            // At 24 bits full_scale is 8388608, so 0.5 becomes 4194304 exactly and counts as
            // neither rounded nor clipped.
            const double scaled = float_block_[i] * full_scale;
            double value = std::nearbyint(scaled);
            if (value != scaled) ++rounded_;
            // The range is tested after rounding: at 24 bits 8388607.6 rounds to 8388608, is
            // clipped to 8388607, and counts as both rounded and clipped, while -8388608 is kept.
            if (value > full_scale - 1 || value < -full_scale) {
                ++clipped_;
                value = value > 0 ? full_scale - 1 : -full_scale;
            }
            block_[i] = static_cast<std::int32_t>(value) * (1 << (32 - bits));
        }
        return got;
    }

    SoundReader reader_;
    int float_bits_;
    std::vector<std::int32_t> block_;
    // Read as doubles, so that 64-bit samples are rounded from their own values.
    std::vector<double> float_block_;
    long long rounded_ = 0;
    long long clipped_ = 0;
};

}  // namespace

Result<std::unique_ptr<IntegerSource>> open_wav_pcm_source(const std::string& path,
                                                           const StreamInfo& stream) {
    SF_INFO info;
    SoundFile file = open_sound_read(path, info);
    // Without a handle to ask, libsndfile gives the reason of the last failed open for a null
    // argument.
    if (!file) return Result<std::unique_ptr<IntegerSource>>::failure(sf_strerror(nullptr));
    const PcmFormat format{info.samplerate, info.channels, wav_signal_depth(stream),
                           stream.channel_mask};
    std::unique_ptr<IntegerSource> source = std::make_unique<WavPcmSource>(
        std::move(file), info, format, stream.codec == Codec::pcm_float ? stream.bit_depth : 0,
        stream.frames);
    return source;
}
