#pragma once

// The two halves of one file's conversion, which a batch runs apart: planning in list order,
// converting on any worker.

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "engine/batch.h"
#include "engine/run_control.h"

// The output name and the skip rules. With `planned` none, the name is reserved exclusively;
// otherwise nothing is created and the names in `planned` count as taken (the name chosen is
// added to them).
PlannedConversion plan_conversion(const InputFile& input, FormatType format,
                                  const std::optional<std::string>& output_dir,
                                  std::set<std::filesystem::path>* planned);

// Reads the tags, converts into the reserved output, checks it and writes the tags; a failure
// removes the output. Never throws.
void run_planned(PlannedConversion& planned, const RunControl& control);
