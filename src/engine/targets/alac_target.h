#pragma once

#include <stop_token>
#include <string>

// WAV or FLAC to ALAC in M4A through ffmpeg, then tags and cover as MP4 atoms. True when ffmpeg
// succeeded. A failure to start ffmpeg is thrown.
bool convert_to_alac(const std::string& input_path, const std::string& output_path,
                     int compression_level = 2, std::stop_token stop = {});
