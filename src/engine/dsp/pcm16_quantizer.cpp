#include "dsp/pcm16_quantizer.h"

#include <algorithm>
#include <cmath>
#include <random>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

constexpr float kTwoPowMinus16 = 1.0f / 65536.0f;
// Far outside 16 bits, and inside what converts to a 32-bit integer.
constexpr double kFarOut = 1073741824.0;  // 2^30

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
    noise_.resize(count + 1);
    // Each draw gives two values: the difference of two independent uniform 16-bit draws is
    // triangular on (-1, 1) LSB, in steps of 2^-16 LSB, far finer than any noise it shapes.
    for (std::size_t i = 0; i < count; i += 2) {
        const std::uint64_t bits = next_random();
        const auto part = [bits](int word) {
            return static_cast<int>((bits >> (16 * word)) & 0xFFFF);
        };
        noise_[i] = static_cast<float>(part(0) - part(1)) * kTwoPowMinus16;
        noise_[i + 1] = static_cast<float>(part(2) - part(3)) * kTwoPowMinus16;
    }
}

namespace {

// The quantiser below, four samples at a time with SSE2, up to the last whole four; answers how
// many samples it did. The conversion to integers rounds to the nearest, ties to even (the
// processor's default mode), as round_to_integer does, and the pack to 16 bits saturates, which
// is the clipping.
template <bool Dither>
std::size_t quantize_fours(std::span<const float> samples, const float* noise, std::int16_t* out,
                           float& peak, long long& clipped) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128d scale = _mm_set1_pd(32768.0);
    const __m128d low = _mm_set1_pd(-kFarOut);
    const __m128d high = _mm_set1_pd(kFarOut);
    const __m128i top = _mm_set1_epi32(32767);
    const __m128i bottom = _mm_set1_epi32(-32768);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 peaks = _mm_set1_ps(peak);
    __m128i clips = _mm_setzero_si128();  // minus one per clipped sample, in each lane
    for (; i + 4 <= samples.size(); i += 4) {
        const __m128 x = _mm_loadu_ps(samples.data() + i);
        __m128d y0 = _mm_mul_pd(_mm_cvtps_pd(x), scale);
        __m128d y1 = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), scale);
        if constexpr (Dither) {
            const __m128 d = _mm_loadu_ps(noise + i);
            y0 = _mm_add_pd(y0, _mm_cvtps_pd(d));
            y1 = _mm_add_pd(y1, _mm_cvtps_pd(_mm_movehl_ps(d, d)));
        }
        y0 = _mm_min_pd(_mm_max_pd(y0, low), high);
        y1 = _mm_min_pd(_mm_max_pd(y1, low), high);
        const __m128i rounded = _mm_unpacklo_epi64(_mm_cvtpd_epi32(y0), _mm_cvtpd_epi32(y1));
        clips = _mm_add_epi32(
            clips, _mm_or_si128(_mm_cmpgt_epi32(rounded, top), _mm_cmplt_epi32(rounded, bottom)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(rounded, rounded));
        peaks = _mm_max_ps(peaks, _mm_and_ps(x, magnitude));
    }
    alignas(16) float lane_peaks[4];
    alignas(16) std::int32_t lane_clips[4];
    _mm_store_ps(lane_peaks, peaks);
    _mm_store_si128(reinterpret_cast<__m128i*>(lane_clips), clips);
    for (int lane = 0; lane < 4; ++lane) {
        peak = std::max(peak, lane_peaks[lane]);
        clipped -= lane_clips[lane];
    }
#else
    (void)samples, (void)noise, (void)out, (void)peak, (void)clipped;
#endif
    return i;
}

// y = x * 32768 (+ the noise), rounded, clipped; answers how many samples clipped and raises
// peak to the largest magnitude seen. What quantize_fours leaves is done one by one.
template <bool Dither>
long long quantize_samples(std::span<const float> samples, const float* noise, std::int16_t* out,
                           float& peak) {
    long long clipped = 0;
    for (std::size_t i = quantize_fours<Dither>(samples, noise, out, peak, clipped);
         i < samples.size(); ++i) {
        double y = static_cast<double>(samples[i]) * 32768.0;
        if constexpr (Dither) y += noise[i];
        // Held far inside the range the rounding takes; then what rounds outside 16 bits clips.
        const double rounded = round_to_integer(std::clamp(y, -kFarOut, kFarOut));
        const double held = std::clamp(rounded, -32768.0, 32767.0);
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
