/*
 * Shifts left-aligned samples down to their counted bits, lays them out as little-endian bytes in
 * a reused buffer and feeds that buffer to a running MD5.
 */
#include "targets/sample_digest.h"

// The width rounds up to whole bytes: 24 bits shift by 8 and take 3 bytes, 20 bits shift by 12 and
// take 3 as well.
SampleDigest::SampleDigest(int bits)
    : shift_(32 - bits), width_(static_cast<std::size_t>(bits + 7) / 8) {}

void SampleDigest::add(std::span<const std::int32_t> samples) {
    bytes_.resize(samples.size() * width_);
    switch (width_) {  // a loop of fixed width per depth, which the compiler unrolls
        case 1:
            pack<1>(samples);
            break;
        case 2:
            pack<2>(samples);
            break;
        case 3:
            pack<3>(samples);
            break;
        default:
            pack<4>(samples);
            break;
    }
    md5_.add(bytes_.data(), bytes_.size());
}

template <std::size_t Width>
void SampleDigest::pack(std::span<const std::int32_t> samples) {
    unsigned char* out = bytes_.data();
    for (const std::int32_t sample : samples) {
        // The shift is arithmetic, so the spare upper bits of a 20-bit sample's third byte repeat
        // its sign.
        const auto value = static_cast<std::uint32_t>(sample >> shift_);
        for (std::size_t b = 0; b < Width; ++b)
            *out++ = static_cast<unsigned char>(value >> (8 * b));
    }
}
