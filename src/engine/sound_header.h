#pragma once

#include <optional>
#include <string>

// What libsndfile's header says of a WAV or FLAC file.
struct SoundHeader {
    int sample_rate = 0;
    int channels = 0;
    long long frames = 0;
    int subtype = 0;  // libsndfile's SF_FORMAT_SUBMASK part, e.g. SF_FORMAT_PCM_16
    // 16 for PCM_16, 24 for PCM_24, 32 for PCM_32 and FLOAT; none for every other encoding.
    std::optional<int> bit_depth;
};

// None when libsndfile is not built in or cannot open the file.
std::optional<SoundHeader> read_sound_header(const std::string& path);
