#pragma once

// The RIFF/WAVE header, read chunk by chunk without libsndfile, so that a data chunk cut short
// is seen (libsndfile quietly reads what is there).

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"

struct WavHeader {
    int format_tag = 0;  // 1 integer PCM, 3 float; from the sub-format of an extensible header
    int channels = 0;
    int sample_rate = 0;
    int bits_per_sample = 0;
    int block_align = 0;
    std::optional<std::uint32_t> channel_mask;  // the speaker mask of an extensible header
    long long frames = 0;                       // as many as the data chunk holds whole
};

// Fails when the file is not RIFF/WAVE, has no usable "fmt " or "data" chunk, or ends before the
// end its data chunk declares. A data size of 0xFFFFFFFF (a writer that never came back to set
// it) means "to the end of the file".
Result<WavHeader> read_wav_header(const std::string& path);
