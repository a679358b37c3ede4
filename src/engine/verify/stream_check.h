#pragma once

// The driver compares an output's stream, read back from its header, with its source's before
// it reports success.

#include <optional>
#include <string>

#include "engine/stream_info.h"

// Why an output of `actual` stream does not hold the `expected` channels, rate and frames
// (frames within `tolerance`); none when it does. An output without audio never passes.
std::optional<std::string> compare_streams(const StreamInfo& expected, const StreamInfo& actual,
                                           long long tolerance);
