#pragma once

// Brings float samples to 16-bit PCM, with triangular (TPDF) dither for deeper sources.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

// The value a float sample quantises to before rounding and dither, clipped at full scale as
// the quantiser clips.
inline double quantizer_target(float sample) {
    return std::clamp(double(sample) * 32768.0, -32768.0, 32767.0);
}

// How far a 16-bit sample may lie from its target: half a step of rounding, and one step more of
// dither where there is dither. A sample that wrapped around is about 65536 steps away.
inline bool within_quantizer_reach(float sample, int held, bool dithered) {
    return std::abs(held - quantizer_target(sample)) <= (dithered ? 1.5 : 0.5) + 1e-6;
}

class Pcm16Quantizer {
  public:
    // With dither, the noise source is seeded afresh: every conversion gets different noise.
    explicit Pcm16Quantizer(bool dither);

    // y = (x + d * 2^-15) * 32768 with d triangular on (-1, 1), one draw per sample, or
    // y = x * 32768 without dither; y rounded to the nearest integer and clipped to
    // [-32768, 32767], so a full-scale overshoot clips instead of wrapping around. The answer is
    // valid until the next call.
    std::span<const std::int16_t> quantize(std::span<const float> samples);

    // How many samples so far rounded outside 16 bits and were clipped.
    long long clipped() const { return clipped_; }
    // The largest magnitude of the samples given so far, before any clipping (1.0: full scale).
    double peak() const { return peak_; }

  private:
    std::uint64_t next_random();
    // Fills noise_ with `count` draws of the triangular dither, in steps.
    void draw_noise(std::size_t count);

    bool dither_;
    std::uint64_t state_[4];  // xoshiro256++ state
    std::vector<float> noise_;
    std::vector<std::int16_t> output_;
    long long clipped_ = 0;
    double peak_ = 0;
};
