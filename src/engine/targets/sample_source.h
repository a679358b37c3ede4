#pragma once

// A decoded signal handed out block by block as interleaved 32-bit floats, so that no stage of
// the CD WAV conversion holds the whole signal.

#include <span>

struct SignalFormat {
    int sample_rate = 0;
    int channels = 0;
    int source_depth = 0;  // bits per sample of the source, which decides the dither
};

class SampleSource {
  public:
    explicit SampleSource(const SignalFormat& format) : format_(format) {}
    virtual ~SampleSource() = default;
    SampleSource(const SampleSource&) = delete;
    SampleSource& operator=(const SampleSource&) = delete;

    const SignalFormat& format() const { return format_; }

    // The next block, a whole number of frames, valid until the next call; empty at the end.
    // Throws std::runtime_error with the reason when the signal cannot be read whole.
    virtual std::span<const float> next_block() = 0;

  private:
    SignalFormat format_;
};
