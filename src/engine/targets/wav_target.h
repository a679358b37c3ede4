#pragma once

#include <stop_token>
#include <string>

// FLAC or ALAC to WAV with the source's rate and, as far as possible, its sample format; tags and
// cover as ID3v2.3. True when the output was written. A failure to start ffmpeg is thrown.
bool convert_to_wav(const std::string& input_path, const std::string& output_path,
                    std::stop_token stop = {});
