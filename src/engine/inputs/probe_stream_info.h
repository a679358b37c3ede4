#pragma once

// A file's first audio stream as ffprobe describes it, for what no in-process reader takes: M4A
// in a build without the tag library, and WAV forms libsndfile cannot open.

#include <string>

#include "common/container.h"
#include "common/result.h"
#include "engine/stream_info.h"

// Codec, rate, channels, depth (bits_per_raw_sample, else bits_per_sample) and length. A coded
// WAV's length is left open: its "fact" chunk, which ffprobe reports, often differs from what
// the decoder gives. Fails with the reason when ffprobe cannot read the file or cannot run.
Result<StreamInfo> probe_stream_info(const std::string& path, Container container);
