#pragma once

// libsoxr's very-high-quality resampler, fed block by block. Built only with libsoxr.

#include <cstddef>
#include <span>
#include <vector>

#include <soxr.h>

class SoxrStream {
  public:
    // Throws std::runtime_error with soxr's message when the resampler cannot be made.
    SoxrStream(double input_rate, double output_rate, unsigned channels);
    ~SoxrStream();
    SoxrStream(const SoxrStream&) = delete;
    SoxrStream& operator=(const SoxrStream&) = delete;

    // Resamples a block of interleaved frames; the answer, valid until the next call, holds the
    // output frames that are ready.
    std::span<const float> process(std::span<const float> input);
    // The output still held back at the end of the input. Without it the tail is missing.
    std::span<const float> flush();

  private:
    void ensure_room(std::size_t frames);

    soxr_t soxr_ = nullptr;
    unsigned channels_;
    double ratio_;
    std::vector<float> output_;
};
