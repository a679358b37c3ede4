#pragma once

// A file decoded by ffmpeg into raw little-endian samples on its standard output: the decoder
// for ALAC (and, in a build without libsndfile, for everything).

#include <memory>
#include <stop_token>
#include <string>

#include "targets/pcm_source.h"
#include "targets/sample_source.h"

// Both probe the file for its rate, channel count and depth, then start the raw decode of its
// first audio stream, cut into frames by the probe's channel count, whatever it is. They throw
// std::runtime_error when the probe's rate or channel count is not a usable whole number, and
// std::system_error when ffmpeg cannot be started. At the end of the stream, an exit status other
// than 0 or an error message of the decoder (ffmpeg exits 0 after damaged frames) ends the
// signal with that message.

// 32-bit floats, for the CD WAV conversion.
std::unique_ptr<SampleSource> open_ffmpeg_source(const std::string& path, std::stop_token stop);

// Left-aligned 32-bit integers at the probe's depth, for the lossless targets.
std::unique_ptr<PcmSource> open_ffmpeg_pcm_source(const std::string& path, std::stop_token stop);
