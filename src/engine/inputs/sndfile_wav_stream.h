#pragma once

// A WAV file's stream as libsndfile's header gives it.

#include <optional>
#include <string>

#include "engine/stream_info.h"
#include "inputs/wav_header.h"

// None where libsndfile does not open the file, and in a build without libsndfile. `riff` is what
// our reader made of the header, or null when it is not RIFF: its encoding's stated width and
// its channel mask are kept.
std::optional<StreamInfo> read_sndfile_wav_stream(const std::string& path, const WavHeader* riff);
