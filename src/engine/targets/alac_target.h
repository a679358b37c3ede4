#pragma once

#include <string>
#include "cue/image_parts.h"
#include "engine/run_control.h"

#include "engine/stream_info.h"
#include "targets/target_outcome.h"

// WAV or FLAC to ALAC in M4A at compression_level with ffmpeg's encoder, every channel kept in
// order (a layout ALAC stores otherwise is named in a note), at most 24 bits (deeper samples
// whose low bits are cut are counted in a note). A track of an image (`part`) may come from
// ALAC too; it carries no cover of ffmpeg's copying (the tag step gives it the image's).
TargetOutcome convert_to_alac(const std::string& input_path, const StreamInfo& source,
                              const std::string& output_path, int compression_level,
                              const RunControl& control = {}, const ImagePart* part = nullptr);
