#pragma once

// The RIFF/WAVE header, read chunk by chunk without libsndfile, so that a data chunk cut short
// is seen (libsndfile quietly reads what is there). RF64 and BW64, the forms for audio past
// 4 GiB, keep their true sizes in a "ds64" chunk at the front.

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
    // Why the audio cannot be read whole although the header can: the file ends before the end
    // its data chunk declares (frames then counts what is there).
    std::optional<std::string> damage;
};

// Why read_wav_header fails for a file of another form (Sony Wave64, say), which libsndfile may
// still read; a RIFF file it cannot read is damaged.
inline constexpr const char* kNotRiffWave = "not a RIFF/WAVE file";

// Fails when the file is not RIFF/WAVE (or RF64/BW64), or has no usable "fmt " or "data" chunk.
// A data size of 0xFFFFFFFF in a RIFF file (a writer that never came back to set it) means "to
// the end of the file"; in RF64 and BW64 it means "the size in ds64".
Result<WavHeader> read_wav_header(const std::string& path);
