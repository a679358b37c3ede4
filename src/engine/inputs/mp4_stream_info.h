#pragma once

// The audio track of an M4A file, read without decoding.

#include <string>

#include "common/result.h"
#include "engine/stream_info.h"

// Codec, rate, channels and depth of the first sound track, and its length in frames. Read
// in-process with the tag library's MP4 reader where it is built in, by ffprobe otherwise.
Result<StreamInfo> read_mp4_stream_info(const std::string& path);
