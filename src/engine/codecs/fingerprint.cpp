#include "codecs/fingerprint.h"

#include <bit>

namespace {

// One multiply a sample: xoring in the sample and multiplying by an odd constant are both
// invertible, so one changed sample always changes its lane; the rotation carries the upper bits,
// which the multiply never moves down, back to the lower ones.
constexpr std::uint64_t kOdd = 0x9E3779B185EBCA87ULL;

std::uint64_t mix(std::uint64_t lane, std::uint64_t value) {
    return std::rotl((lane ^ value) * kOdd, 29);
}

}  // namespace

SampleFingerprinter::SampleFingerprinter(int bits) {
    print_.bits = bits;
    // Distinct starting values, so that lanes holding the same samples still differ.
    for (std::size_t lane = 0; lane < print_.lanes.size(); ++lane) print_.lanes[lane] = lane + 1;
}

// Sample n goes to lane n % 4: four chains apart, which the processor runs side by side.
void SampleFingerprinter::add(std::span<const std::int32_t> samples) {
    const int shift = 32 - print_.bits;
    std::array<std::uint64_t, 4> lanes = print_.lanes;
    auto lane = static_cast<std::size_t>(print_.samples % 4);
    std::size_t i = 0;
    for (; i < samples.size() && lane != 0; ++i, lane = (lane + 1) % 4)
        lanes[lane] = mix(lanes[lane], static_cast<std::uint32_t>(samples[i] >> shift));
    for (; i + 4 <= samples.size(); i += 4)
        for (std::size_t l = 0; l < 4; ++l)
            lanes[l] = mix(lanes[l], static_cast<std::uint32_t>(samples[i + l] >> shift));
    for (; i < samples.size(); ++i, ++lane)
        lanes[lane] = mix(lanes[lane], static_cast<std::uint32_t>(samples[i] >> shift));
    print_.lanes = lanes;
    print_.samples += static_cast<long long>(samples.size());
}
