#pragma once

#include <string>

// One of "wav", "flac", "alac", "cd_wav". Kept as text: a chosen output format may also be a
// name outside the four, which the driver answers with "Unknown format".
using FormatType = std::string;
