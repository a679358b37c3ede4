// FLAC's metadata blocks: STREAMINFO (ours), Vorbis comments and pictures (libFLAC, TagLib).
#include <cstddef>
#include <cstdint>

#include "file_readers.h"
#include "flac_stream_info.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchFile scratch("input.flac");
    const std::string& path = scratch.write(data, size);
    const Result<FlacStreamInfo> info = read_flac_stream_info(path);
    if (info.ok() && (info->channels < 1 || info->channels > 8 || info->bits_per_sample > 32))
        __builtin_trap();
    read_everything(path);
    return 0;
}
