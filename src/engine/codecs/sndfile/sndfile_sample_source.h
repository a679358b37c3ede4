#pragma once

// A WAV file read in-process by libsndfile as floats, for the CD WAV conversion. Built only with
// libsndfile.

#include <memory>
#include <string>

#include "codecs/signal_source.h"
#include "engine/stream_info.h"

// Reads the file's normalised floats (integer v of b bits reads as v / 2^(b-1), the value ffmpeg
// gives too). Null when libsndfile cannot open the file. The depth and the channel layout are
// those inspection read from its header: the signal depth of wav_depth.h (so 8-bit sources are
// dithered too).
std::unique_ptr<FloatSource> open_sndfile_source(const std::string& path, const StreamInfo& stream);
