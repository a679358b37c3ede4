#pragma once

// ReplayGain 2.0 from loudness measurements: the gain to the -18 LUFS reference and the peak.

#include <optional>
#include <span>

#include "dsp/loudness_meter.h"
#include "engine/conversion.h"

// One output's values; none when it has no integrated loudness (silence, or under 0.4 s).
std::optional<GainValues> track_gain(const LoudnessMeter& track);

// An album's: the loudness of its tracks together, and the largest track peak.
std::optional<GainValues> album_gain(std::span<const TrackLoudness* const> tracks);
