#pragma once

#include <string>
#include "engine/run_control.h"

#include "engine/stream_info.h"
#include "targets/target_outcome.h"

// FLAC or ALAC to WAV with the source's rate, channels and samples: FLAC decoded by libFLAC into
// 16-, 24- or 32-bit integers (through ffmpeg as 32-bit floats without libsndfile), ALAC by
// ffmpeg (16 bits and less as 16-bit integers, 20 and 24 as 32-bit floats, 32 as 32-bit
// integers).
TargetOutcome convert_to_wav(const std::string& input_path, const StreamInfo& source,
                             const std::string& output_path, const RunControl& control = {});
