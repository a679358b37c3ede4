#pragma once

// The STREAMINFO block at the start of a FLAC file, read without decoding.

#include <array>
#include <string>

#include "common/result.h"

struct FlacStreamInfo {
    int sample_rate = 0;
    int channels = 0;
    int bits_per_sample = 0;
    long long total_samples = 0;          // frames; 0 when the encoder did not know
    std::array<unsigned char, 16> md5{};  // of the decoded samples; all zero when not computed
};

// Skips an ID3v2 tag some programs put in front. Fails when there is no valid STREAMINFO.
Result<FlacStreamInfo> read_flac_stream_info(const std::string& path);
