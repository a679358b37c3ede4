#pragma once

#include <optional>
#include <string>

// The stream probe's answer for the first audio stream; every field is the value's text (a JSON
// string unchanged, a number in decimal). An empty answer is std::nullopt.
struct AudioInfo {
    std::string sample_rate = "44100";
    std::string bit_depth = "16";
    std::string channels = "2";
    std::string codec_name;
    // The stream's length in frames ("duration_ts" in a time base of 1/sample_rate); none when
    // the probe does not give it.
    std::optional<long long> frames;
};

// What the log and the driver know of an input file.
struct InputInfo {
    std::string format;  // "WAV", "FLAC", "ALAC" (every .m4a), or the upper-cased extension
    std::optional<int> sample_rate;
    std::optional<int> bit_depth;
};
