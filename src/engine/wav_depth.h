#pragma once

// How deep a WAV's samples are, from the encoding and width its header states. Two facts, since
// a WAV's samples are not always read at the depth they are stored in.

#include <optional>

#include "engine/stream_info.h"

// The depth the samples are stored in, where it is one a WAV is commonly written in: 16, 24 or
// 32 for integer PCM, 32 for float. None for every other encoding: 8-bit, widths that are not
// whole bytes (12 or 20 bits), 64-bit float, companded or compressed samples. The log shows it as
// the input's depth; the plan's notes and the CD format test follow it.
std::optional<int> wav_stored_depth(const StreamInfo& wav);

// The depth of the signal the WAV sources hand out, as libsndfile reads the samples (by their
// width in whole bytes: 12-bit samples as 16-bit ones): 16-bit and 32-bit integers keep their
// depth; everything else arrives as 24 bits, which hold 8-bit and 24-bit samples whole and float
// samples rounded. The lossless targets write it; the CD WAV conversion dithers when it is deeper
// than the CD's.
int wav_signal_depth(const StreamInfo& wav);
