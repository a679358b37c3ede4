/*
 * Finds the source's bit depth from its header, or from ffprobe for other extensions, and words a
 * note when 24 bits cannot hold it.
 */
#include "targets/ffmpeg_depth_note.h"

#include "common/text_util.h"
#include "flac_stream_info.h"
#include "engine/inspection.h"
#include "wav_header.h"

namespace {

constexpr const char* kWhy = " (this build encodes with FFmpeg, which writes at most 24 bits)";
constexpr int WAVE_FLOAT = 3;

}  // namespace

std::optional<std::string> ffmpeg_depth_note(const std::string& input_path) {
    const std::string ext = lower_extension(input_path);
    int bits = 0;
    if (ext == ".wav") {
        const Result<WavHeader> header = read_wav_header(input_path);
        // Float is answered before the depth is looked at, so it gets a note at any width.
        if (header.ok() && header->format_tag == WAVE_FLOAT)
            return std::to_string(header->bits_per_sample) + "bit float \u2192 24bit" + kWhy;
        if (header.ok()) bits = header->bits_per_sample;
    } else if (ext == ".flac") {
        if (const Result<FlacStreamInfo> info = read_flac_stream_info(input_path); info.ok())
            bits = info->bits_per_sample;
    } else if (const auto probe = get_audio_info_ffprobe(input_path)) {
        bits = parse_whole_number(probe->bit_depth).value_or(0);
    }
    // A depth that could not be read is still 0 here and gives no note; 24 gives none either,
    // while 32 reads "32bit → 24bit".
    if (bits <= 24) return std::nullopt;
    return std::to_string(bits) + "bit \u2192 24bit" + kWhy;
}
