// Without the tag library, ffprobe describes the M4A's first audio stream.
#include "inputs/mp4_stream_info.h"
#include "inputs/probe_stream_info.h"

Result<StreamInfo> read_mp4_stream_info(const std::string& path) {
    return probe_stream_info(path, Container::mp4);
}
