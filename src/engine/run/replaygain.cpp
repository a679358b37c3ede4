/*
 * Turns measured loudness into gain and peak; track and album values both go through gain_of, so
 * they share one reference.
 */
#include "run/replaygain.h"

#include <algorithm>

namespace {

constexpr double kReferenceLufs = -18.0;

std::optional<GainValues> gain_of(std::optional<double> loudness, double peak) {
    if (!loudness) return std::nullopt;
    // At -10 LUFS the gain is -8 dB, at -23 it is +5 dB; the peak never limits it.
    return GainValues{kReferenceLufs - *loudness, peak};
}

}  // namespace

std::optional<GainValues> track_gain(const LoudnessMeter& track) {
    return gain_of(track.loudness(), track.peak());
}

std::optional<GainValues> album_gain(std::span<const TrackLoudness* const> tracks) {
    if (tracks.empty()) return std::nullopt;
    double peak = 0;
    // Every track's peak counts, whatever its loudness.
    for (const TrackLoudness* track : tracks) peak = std::max(peak, track->peak);
    return gain_of(LoudnessMeter::loudness_of(tracks), peak);
}
