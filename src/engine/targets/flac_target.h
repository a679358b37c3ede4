#pragma once

#include <string>
#include "cue/image_parts.h"
#include "engine/run_control.h"

#include "engine/stream_info.h"
#include "targets/target_outcome.h"

// WAV or ALAC to FLAC at compression_level with libFLAC, the reference encoder, at the source's
// depth (16, 24 or 32 bits from WAV; float WAV as 24 bits, with a note when samples changed).
// A track of a FLAC image (`part`) is FLAC again. Without libsndfile, ffmpeg's FLAC encoder writes
// at most 24 bits.
TargetOutcome convert_to_flac(const std::string& input_path, const StreamInfo& source,
                              const std::string& output_path, int compression_level,
                              const RunControl& control = {}, const ImagePart* part = nullptr);
