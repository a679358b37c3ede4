#pragma once

#include <string>

#include "engine/formats.h"
#include "engine/run_control.h"
#include "engine/stream_info.h"
#include "targets/target_outcome.h"

// Converts the input into output_path with the format's target, at the format's encoder level.
TargetOutcome run_target(FormatType format, const std::string& input_path, const StreamInfo& source,
                         const std::string& output_path, const RunControl& control);
