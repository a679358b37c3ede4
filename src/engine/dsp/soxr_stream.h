#pragma once

// libsoxr's very-high-quality resampler, fed block by block. Built only with libsoxr.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include <soxr.h>

class SoxrStream {
  public:
    // With threads > 1, the channels are shared out among that many resamplers (at most one a
    // channel), each run on a thread of its own, the caller's among them: soxr filters every
    // channel on its own, so the samples are those of one resampler for all the channels.
    // Throws std::runtime_error with soxr's message when the resampler cannot be made.
    SoxrStream(double input_rate, double output_rate, unsigned channels, unsigned threads = 1);
    ~SoxrStream();
    SoxrStream(const SoxrStream&) = delete;
    SoxrStream& operator=(const SoxrStream&) = delete;

    // Resamples a block of interleaved frames; the answer, valid until the next call, holds the
    // output frames that are ready.
    std::span<const float> process(std::span<const float> input);
    // The output still held back at the end of the input. Without it the tail is missing.
    std::span<const float> flush();

    // One resampler of some of the channels, with its samples on their way in and out.
    struct Group;

  private:
    class Helpers;

    // Runs every group on the block (null: the flush), and interleaves their outputs.
    std::span<const float> run(const float* input, std::size_t in_frames);

    unsigned channels_;
    std::vector<std::unique_ptr<Group>> groups_;
    std::unique_ptr<Helpers> helpers_;  // the threads of the groups past the first; none for one
    // The block the helpers' groups resample in the round under way.
    const float* job_input_ = nullptr;
    std::size_t job_frames_ = 0;
    std::vector<float> output_;
};
