#pragma once

#include <optional>
#include <string>
#include <vector>

// The missing components, in the order the start-up warning lists them; empty when all are there.
std::vector<std::string> missing_dependencies();

// "Missing dependencies:" followed by a line "- entry" for each entry.
std::string describe_missing_dependencies(const std::vector<std::string>& entries);

// What a ReplayGain run of this build cannot do, said once before it; none when it does it all.
std::optional<std::string> replaygain_limitation();

// What splitting album images cannot do in this build, said once before such a run; none when it
// does it all.
std::optional<std::string> split_limitation();
