#pragma once

// A source's signal as floats at 44100 Hz, resampled with soxr VHQ where its rate differs: what
// the CD WAV conversion quantises, and what its verification compares the output with. Built
// only with libsndfile and libsoxr.

#include <memory>
#include <optional>
#include <string>

#include "cd_format.h"
#include "codecs/signal_source.h"
#include "dsp/soxr_stream.h"
#include "engine/run_control.h"
#include "engine/stream_info.h"

// The file's samples as floats at its own rate, as CdRateSignal reads them. Throws
// std::runtime_error with the reason.
std::unique_ptr<FloatSource> open_cd_signal_source(const std::string& path,
                                                   const StreamInfo& stream,
                                                   const RunControl& control);

// The threads the resampler may share the channels out to: the cores, where they are free.
unsigned resampler_threads(const RunControl& control);

class CdRateSignal : public FloatSource {
  public:
    // Opens the source: WAV read by libsndfile, FLAC by libFLAC, each on its own thread where a
    // core is free, M4A decoded by ffmpeg; the channels resampled on threads of their own where
    // cores are free. Throws std::runtime_error with the reason.
    CdRateSignal(const std::string& path, const StreamInfo& stream, const RunControl& control);
    // The signal of a source opened already (a track's part of an image).
    CdRateSignal(std::unique_ptr<FloatSource> source, unsigned resampler_threads);

    std::span<const float> next_block() override;

    // The source's frames read so far.
    long long source_frames() const { return source_frames_; }
    // True when the source is deeper than the CD, so that its quantisation is dithered.
    bool dithered() const { return source_->format().bits > kCdBits; }

  private:
    std::unique_ptr<FloatSource> source_;
    std::optional<SoxrStream> resampler_;
    long long source_frames_ = 0;
    bool flushed_ = false;
};
