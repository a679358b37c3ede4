#pragma once

#include <string>

#include "engine/batch.h"

// One file's outcome as one line of JSON, for scripts: input and output paths, status ("ok",
// "failed", "skipped" or "cancelled"), reason, notes and seconds.
std::string format_json_line(const PlannedConversion& file);
