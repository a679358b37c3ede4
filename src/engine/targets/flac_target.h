#pragma once

#include <stop_token>
#include <string>

// WAV or ALAC to FLAC, with tags as Vorbis comments and the cover as a PICTURE block. True when
// the output was written. A failure to start ffmpeg is thrown.
bool convert_to_flac(const std::string& input_path, const std::string& output_path,
                     int compression_level = 8, std::stop_token stop = {});
