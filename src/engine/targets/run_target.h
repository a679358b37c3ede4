#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cue/image_parts.h"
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

// The least size of the format's output of `source` where it is known before anything is written
// (WAV and CD WAV of a source of known length: their samples' bytes); none otherwise.
std::optional<std::uintmax_t> known_output_size(FormatType format, const StreamInfo& source);
