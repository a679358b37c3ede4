#pragma once

// The loudness of what an output gets, measured block by block as it is written (BS.1770
// integrated loudness, as EBU R128 uses it) beside its sample peak, for ReplayGain.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "codecs/pcm_format.h"

// What an album's values need of one track, kept while it waits for the album's other tracks:
// the bins of its gating blocks' histogram that it uses, and its peak. A few kilobytes, where the
// whole meter (its filters and the whole histogram) is many times that.
struct TrackLoudness {
    struct Bin {
        std::uint16_t index;
        std::uint64_t count;
        double energy;
    };
    std::vector<Bin> bins;
    double peak = 0;
};

class LoudnessMeter {
  public:
    // Channels are weighted by their place in the layout (the format's mask, or the default
    // layout for the count): surround channels 1.41, the LFE channel not counted.
    explicit LoudnessMeter(const PcmFormat& format);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // Interleaved samples, a whole number of frames: left-aligned 32-bit integers, or 16-bit.
    void add(std::span<const std::int32_t> samples);
    void add(std::span<const std::int16_t> samples);

    // Integrated loudness in LUFS; none for a signal too short or too quiet to have one.
    std::optional<double> loudness() const;
    // The largest sample magnitude, as a fraction of full scale.
    double peak() const { return peak_; }

    // This track's part of an album's values.
    TrackLoudness track_loudness() const;

    // The integrated loudness of these tracks together, as of one signal; none as above.
    static std::optional<double> loudness_of(std::span<const TrackLoudness* const> tracks);

  private:
    struct State;  // the filters, the block being summed, the gating blocks' histogram
    std::unique_ptr<State> state_;
    double peak_ = 0;
};
