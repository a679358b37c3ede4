#include "dsp/pcm16_quantizer.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

std::uint64_t rotate_left(std::uint64_t value, int bits) {
    return (value << bits) | (value >> (64 - bits));
}

// Spreads one seed over the generator's whole state (the seeding its authors recommend).
std::uint64_t splitmix64(std::uint64_t& seed) {
    std::uint64_t z = (seed += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

constexpr double TWO_POW_MINUS_32 = 1.0 / 4294967296.0;
constexpr double kFarOut = 1099511627776.0;  // 2^40

// Adding and taking away 1.5 * 2^52 rounds a double of magnitude below 2^51 to the nearest
// integer (ties to even) without a library call per sample.
double round_to_integer(double value) {
    constexpr double shifter = 6755399441055744.0;
    return (value + shifter) - shifter;
}

}  // namespace

Pcm16Quantizer::Pcm16Quantizer(bool dither) : dither_(dither) {
    std::random_device device;
    std::uint64_t seed = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    for (auto& word : state_) word = splitmix64(seed);
}

// xoshiro256++: fast, with every output bit of good quality.
std::uint64_t Pcm16Quantizer::next_random() {
    const std::uint64_t result = rotate_left(state_[0] + state_[3], 23) + state_[0];
    const std::uint64_t shifted = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= shifted;
    state_[3] = rotate_left(state_[3], 45);
    return result;
}

std::span<const std::int16_t> Pcm16Quantizer::quantize(std::span<const float> samples) {
    output_.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        double y = static_cast<double>(samples[i]) * 32768.0;
        if (dither_) {
            // The difference of two independent uniform draws is triangular on (-1, 1) LSB.
            const std::uint64_t bits = next_random();
            y += (static_cast<double>(bits >> 32) - static_cast<double>(bits & 0xFFFFFFFFu)) *
                 TWO_POW_MINUS_32;
        }
        // Held far inside the range the rounding takes; then what rounds outside 16 bits clips.
        const double rounded = round_to_integer(std::clamp(y, -kFarOut, kFarOut));
        if (rounded > 32767.0 || rounded < -32768.0) ++clipped_;
        peak_ = std::max(peak_, std::fabs(static_cast<double>(samples[i])));
        output_[i] = static_cast<std::int16_t>(std::clamp(rounded, -32768.0, 32767.0));
    }
    return output_;
}
