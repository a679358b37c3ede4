// RIFF chunks and the ID3 chunk of a WAV file.
#include <cstddef>
#include <cstdint>

#include "file_readers.h"
#include "inputs/wav_header.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchFile scratch("input.wav");
    const std::string& path = scratch.write(data, size);
    const Result<WavHeader> header = read_wav_header(path);
    if (header.ok() && (header->frames < 0 || header->block_align <= 0)) __builtin_trap();
    read_everything(path);
    return 0;
}
