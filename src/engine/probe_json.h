#pragma once

#include <optional>
#include <string_view>

#include "engine/audio_info.h"

// Reads ffprobe's "-print_format json -show_streams" text: the first stream whose codec_type is
// "audio" fills the record. Anything else (no audio stream, not JSON, unexpected types) is empty.
std::optional<AudioInfo> parse_probe_json(std::string_view json_text);
