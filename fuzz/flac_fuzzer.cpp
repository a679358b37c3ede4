// FLAC's metadata blocks: STREAMINFO and the cue sheet, block or comment (ours, the comment's text
// then parsed by libcue), Vorbis comments and pictures (libFLAC, TagLib).
#include <cstddef>
#include <cstdint>

#include "cue/cue_parser.h"
#include "cue/embedded_sheet.h"
#include "cue/sheet_text.h"
#include "file_readers.h"
#include "inputs/flac_stream_info.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchFile scratch("input.flac");
    const std::string& path = scratch.write(data, size);
    const Result<FlacStreamInfo> info = read_flac_stream_info(path);
    if (info.ok() && (info->channels < 1 || info->channels > 8 || info->bits_per_sample > 32))
        __builtin_trap();
    const EmbeddedSheet sheet = read_embedded_sheet(path);
    if (sheet.comment)
        if (const Result<std::string> text = sheet_text_as_utf8(*sheet.comment); text.ok())
            parse_cue_sheet(*text, info.ok() ? info->sample_rate : 44100);
    read_everything(path);
    return 0;
}
