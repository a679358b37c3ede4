/*
 * Compares stream facts only, never samples, and returns the first mismatch as a sentence.
 */
#include "verify/stream_check.h"

#include <cstdlib>

std::optional<std::string> compare_streams(const StreamInfo& expected, const StreamInfo& actual,
                                           long long tolerance) {
    if (actual.channels != expected.channels)
        return "the output has " + std::to_string(actual.channels) + " channels instead of " +
               std::to_string(expected.channels);
    // An unknown length fails like zero; the frame check below relies on this when it dereferences
    // the count.
    if (!actual.frames || *actual.frames == 0) return "the output holds no audio";
    if (actual.sample_rate != expected.sample_rate)
        return "the output's rate is " + std::to_string(actual.sample_rate) + " Hz instead of " +
               std::to_string(expected.sample_rate) + " Hz";
    // Skipped when the source's length is unknown. The bound is inclusive: for 1000 frames and
    // tolerance 10, 1010 passes, 1011 fails.
    if (expected.frames && std::llabs(*actual.frames - *expected.frames) > tolerance)
        return "the output holds " + std::to_string(*actual.frames) + " frames instead of " +
               std::to_string(*expected.frames);
    return std::nullopt;
}
