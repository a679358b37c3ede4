#pragma once

// A file decoded by ffmpeg into raw little-endian 32-bit floats on its standard output.

#include <memory>
#include <stop_token>
#include <string>

#include "engine/targets/sample_source.h"

// Probes the file for its rate, channel count and depth, then starts the raw decode. Throws
// std::runtime_error when the probe's rate or channel count is not a usable whole number, and
// std::system_error when ffmpeg cannot be started. The raw stream is cut into frames by the
// probe's channel count, whatever it is.
std::unique_ptr<SampleSource> open_ffmpeg_source(const std::string& path, std::stop_token stop);
