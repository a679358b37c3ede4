/*
 * Hashes a signal block by block: each block is narrowed to its packed bytes in a reused buffer,
 * which then goes into one running MD5, so the block sizes do not affect the digest.
 */
#include "codecs/sample_digest.h"

SampleDigest::SampleDigest(int bits)
    : shift_(32 - bits), width_(static_cast<std::size_t>(bits + 7) / 8) {
    md5_init(&md5_);
}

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
    md5_update(&md5_, bytes_.size(), bytes_.data());
}

std::array<unsigned char, 16> SampleDigest::finish() {
    std::array<unsigned char, 16> digest{};
    md5_digest(&md5_, digest.size(), digest.data());
    return digest;
}

template <std::size_t Width>
void SampleDigest::pack(std::span<const std::int32_t> samples) {
    unsigned char* out = bytes_.data();
    for (const std::int32_t sample : samples) {
        // The signed shift keeps the sign in the spare upper bits. A 20-bit sample has shift 12
        // and width 3, so -1 packs as FF FF FF.
        const auto value = static_cast<std::uint32_t>(sample >> shift_);
        for (std::size_t b = 0; b < Width; ++b)
            *out++ = static_cast<unsigned char>(value >> (8 * b));
    }
}
