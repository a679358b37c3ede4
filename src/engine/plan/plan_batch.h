#pragma once

// The plan of a batch, file by file in list order, an album image's tracks one by one.

#include <optional>
#include <string>
#include <vector>

#include "engine/batch.h"
#include "plan/plan_conversion.h"

// plan_batch with the batch's names given: how tests choose the destination.
std::vector<PlannedConversion> plan_batch(std::vector<InputFile> inputs, FormatType format,
                                          const std::optional<std::string>& output_dir,
                                          const ConversionOptions& options, BatchNames& names);
