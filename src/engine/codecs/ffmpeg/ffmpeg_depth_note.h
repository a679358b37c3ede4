#pragma once

// For a build without libsndfile, whose FLAC and ALAC outputs come from ffmpeg's encoders: they
// write at most 24 bits and no float samples.

#include <optional>
#include <string>

#include "engine/stream_info.h"

// "32bit → 24bit (...)" or "32bit float → 24bit (...)" when the source is deeper than 24 bits or
// holds floats; none when its samples fit.
std::optional<std::string> ffmpeg_depth_note(const StreamInfo& source);
