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
    // channel), each run on a thread of its own while the caller goes on with the block before:
    // soxr filters every channel on its own, so the samples are those of one resampler for all
    // the channels, a block later.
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

    // The block resampled on the caller's thread, by the one group of all the channels.
    std::span<const float> resample_here(const float* input, std::size_t in_frames);
    // Hands the block (null: the flush) to the helpers, each group's channels copied.
    void start(const float* input, std::size_t in_frames);
    // Waits for the helpers' round, if one is under way, and interleaves its output into output_
    // from frame `at`; answers its frames.
    std::size_t collect(std::size_t at);

    unsigned channels_;
    std::vector<std::unique_ptr<Group>> groups_;
    std::unique_ptr<Helpers> helpers_;  // a thread a group; none for one group
    bool in_flight_ = false;            // the helpers are resampling a block
    std::vector<float> output_;
};
