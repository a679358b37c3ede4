/*
 * Builds a fingerprint of 16-bit samples block by block, along with a verdict on their distance
 * from the signal; one sample out of reach withholds the fingerprint for good.
 */
#include "dsp/written_samples_check.h"

#include "dsp/pcm16_quantizer.h"

WrittenSamplesCheck::WrittenSamplesCheck(bool dithered) : dithered_(dithered), hash_(16) {}

void WrittenSamplesCheck::add(std::span<const float> signal,
                              std::span<const std::int16_t> written) {
    left_aligned_.resize(written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        within_ = within_ && within_quantizer_reach(signal[i], written[i], dithered_);
        // Puts the sample in the top 16 bits: 1 becomes 65536, and -32768 becomes -2147483648,
        // which still fits.
        left_aligned_[i] = std::int32_t{written[i]} * 65536;
    }
    hash_.add(left_aligned_);
}

std::optional<SampleFingerprint> WrittenSamplesCheck::print() const {
    if (!within_) return std::nullopt;
    return hash_.fingerprint();
}
