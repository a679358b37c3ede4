#pragma once

// The folder a run's outputs go into: made before the run, or checked before a dry run.

#include <optional>
#include <string>

// Creates the output folder with its missing parents; none when it exists afterwards, else why
// it cannot be made.
std::optional<std::string> create_output_folder(const std::string& folder);

// Why create_output_folder would fail, as far as can be told without creating anything; none
// when the folder exists or its first existing parent is a folder this process may write in.
std::optional<std::string> output_folder_problem(const std::string& folder);
