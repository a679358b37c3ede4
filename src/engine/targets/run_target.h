#pragma once

#include <cstdint>
#include <optional>

#include "engine/formats.h"
#include "engine/stream_info.h"
#include "targets/target_outcome.h"
#include "targets/target_request.h"

// Converts the request's input into its output with its format's target, at the format's encoder
// level; for a track of an album image, only the track's frames. A stop request ends it with
// ConversionStopped.
TargetOutcome run_target(const TargetRequest& request);

// The least size of the format's output of `source` where it is known before anything is written
// (WAV and CD WAV of a source of known length: their samples' bytes); none otherwise.
std::optional<std::uintmax_t> known_output_size(FormatType format, const StreamInfo& source);
