#pragma once

// The STREAMINFO block at the start of a FLAC file, and the channel layout its comments name,
// read without decoding.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"

struct FlacStreamInfo {
    int sample_rate = 0;
    int channels = 0;
    int bits_per_sample = 0;
    long long total_samples = 0;          // frames; 0 when the encoder did not know
    std::array<unsigned char, 16> md5{};  // of the decoded samples; all zero when not computed
    // The WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment's layout; none when the file names none
    // (FLAC's own layout for the channel count holds then).
    std::optional<std::uint32_t> channel_mask;
};

// Skips an ID3v2 tag some programs put in front. Fails when there is no valid STREAMINFO.
Result<FlacStreamInfo> read_flac_stream_info(const std::string& path);
