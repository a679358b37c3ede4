#pragma once

// A WAV file read in-process by libsndfile as floats, for the CD WAV conversion. Built only with
// libsndfile.

#include <memory>
#include <string>

#include "targets/sample_source.h"

// Reads the file's normalised floats (integer v of b bits reads as v / 2^(b-1), the value ffmpeg
// gives too). Null when libsndfile cannot open the file. The source depth is 16 for 16-bit PCM,
// 32 for 32-bit integers and floats, 24 for every other encoding.
std::unique_ptr<SampleSource> open_sndfile_source(const std::string& path);
