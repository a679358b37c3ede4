#pragma once

// The ALAC writer: ffmpeg's ALAC encoder, fed raw samples on its standard input with their rate,
// depth and channel layout given explicitly, so that it neither guesses nor remixes.

#include <memory>
#include <stop_token>
#include <string>

#include "codecs/pcm_source.h"

// Starts ffmpeg writing an M4A with ALAC at path. Samples of up to 16 bits are encoded as 16
// bits, deeper ones as 24 (the most ffmpeg's encoder writes); the sink's loss note counts the
// samples whose lower bits that cut. Throws with the reason for more than 8 channels, and
// std::system_error when ffmpeg cannot be started.
std::unique_ptr<PcmSink> open_alac_encoder(const std::string& path, const PcmFormat& format,
                                           int compression_level, std::stop_token stop);
