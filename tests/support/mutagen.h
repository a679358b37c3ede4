#pragma once

// The mutagen tool (tests/support/mutagen_tool.py, run with Debian's Python, whose mutagen the
// tests rely on): an independent writer and reader of tags in WAV, FLAC and M4A files. Its
// commands are described at the top of the script.

#include <string>
#include <vector>

namespace fixtures {

// The argument vector that runs the tool with these arguments, for run_command or
// command_output.
std::vector<std::string> mutagen_tool(const std::vector<std::string>& args);

}  // namespace fixtures
