#pragma once

// A decoded signal handed out block by block as interleaved 32-bit floats, so that no stage of
// the CD WAV conversion holds the whole signal.

#include <span>

#include "targets/pcm_format.h"

class SampleSource {
  public:
    explicit SampleSource(const PcmFormat& format) : format_(format) {}
    virtual ~SampleSource() = default;
    SampleSource(const SampleSource&) = delete;
    SampleSource& operator=(const SampleSource&) = delete;

    const PcmFormat& format() const { return format_; }

    // The next block, a whole number of frames, valid until the next call; empty at the end.
    // Throws std::runtime_error with the reason when the signal cannot be read whole.
    virtual std::span<const float> next_block() = 0;

  private:
    PcmFormat format_;
};
