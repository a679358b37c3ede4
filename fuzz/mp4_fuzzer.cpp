// MP4 atoms: the sound track's description and length, and the tag atoms with their cover.
#include <cstddef>
#include <cstdint>

#include "file_readers.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchFile scratch("input.m4a");
    read_everything(scratch.write(data, size));
    return 0;
}
