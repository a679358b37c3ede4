#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// Reads ffprobe's "-print_format json -show_streams" text: the first stream whose codec_type is
// "audio" fills the record. Anything else (no audio stream, not JSON, unexpected types) is empty.
std::optional<AudioInfo> parse_probe_json(std::string_view json_text);
