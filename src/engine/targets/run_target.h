#pragma once

#include <string>

#include "codecs/image_parts.h"
#include "engine/formats.h"
#include "engine/run_control.h"
#include "engine/stream_info.h"
#include "targets/target_outcome.h"

// Converts the input into output_path with the format's target, at the format's encoder level;
// where `part` is given, only that part of the input, an album image (`source` then describes
// the track: the image's stream with the part's length).
TargetOutcome run_target(FormatType format, const std::string& input_path, const StreamInfo& source,
                         const std::string& output_path, const RunControl& control,
                         const ImagePart* part = nullptr);
