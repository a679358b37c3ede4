#pragma once

// For a build without libsndfile, whose FLAC and ALAC outputs come from ffmpeg's encoders: they
// write at most 24 bits and no float samples.

#include <optional>
#include <string>

#include "codecs/signal_source.h"
#include "engine/stream_info.h"

// What ffmpeg's encoders lose of the source, judged from its header: the note "32bit → 24bit
// (...)" or "32bit float → 24bit (...)", with 24 bits written, when the source is deeper than
// 24 bits or holds floats; none when its samples fit.
std::optional<LossNote> ffmpeg_depth_loss(const StreamInfo& source);
