#pragma once

// A WAV or FLAC file decoded in-process by libsndfile. Built only with libsndfile.

#include <memory>
#include <string>

#include "engine/targets/sample_source.h"

// Reads the file's normalised floats (integer v of b bits reads as v / 2^(b-1), the value ffmpeg
// gives too). Null when libsndfile cannot open the file. The source depth is that of the
// header's subtype as described for extension (".wav" or ".flac").
std::unique_ptr<SampleSource> open_sndfile_source(const std::string& path, const std::string& ext);
