#pragma once

// The .cue files of a folder (any letter case), in name order.

#include <filesystem>
#include <vector>

// Listed once for each state of the folder (its modification time, where it is older than a
// second): the images of one folder each ask for the sheets beside them, and a folder of a
// thousand files would otherwise be read a thousand times. Empty when the folder cannot be read.
std::vector<std::filesystem::path> cue_files_in(const std::filesystem::path& folder);
