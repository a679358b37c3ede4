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

void Pcm16Quantizer::draw_noise(std::size_t count) {
    noise_.resize(count);
    for (double& d : noise_) {
        // The difference of two independent uniform draws is triangular on (-1, 1) LSB.
        const std::uint64_t bits = next_random();
        const auto difference =
            static_cast<std::int64_t>(bits >> 32) - static_cast<std::int64_t>(bits & 0xFFFFFFFFu);
        d = static_cast<double>(difference) * TWO_POW_MINUS_32;
    }
}

namespace {

// y = x * 32768 (+ the noise), rounded, clipped; answers how many samples clipped and raises
// peak to the largest magnitude seen.
template <bool Dither>
long long quantize_samples(std::span<const float> samples, const double* noise, std::int16_t* out,
                           float& peak) {
    long long clipped = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        double y = static_cast<double>(samples[i]) * 32768.0;
        if constexpr (Dither) y += noise[i];
        // Held far inside the range the rounding takes; then what rounds outside 16 bits clips.
        // (min and max, unlike clamp, compile to single instructions instead of branches.)
        const double rounded = round_to_integer(std::min(std::max(y, -kFarOut), kFarOut));
        const double held = std::min(std::max(rounded, -32768.0), 32767.0);
        clipped += held != rounded;
        peak = std::max(peak, std::fabs(samples[i]));
        out[i] = static_cast<std::int16_t>(held);
    }
    return clipped;
}

}  // namespace

std::span<const std::int16_t> Pcm16Quantizer::quantize(std::span<const float> samples) {
    output_.resize(samples.size());
    float peak = 0;
    if (dither_) {
        // Drawn first, in a loop of its own: the generator is the one part that goes in sequence.
        draw_noise(samples.size());
        clipped_ += quantize_samples<true>(samples, noise_.data(), output_.data(), peak);
    } else {
        clipped_ += quantize_samples<false>(samples, nullptr, output_.data(), peak);
    }
    peak_ = std::max(peak_, static_cast<double>(peak));
    return output_;
}
