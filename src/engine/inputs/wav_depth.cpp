/*
 * Derives three depths from a stream's codec and stated width, rounding integer PCM up to whole
 * bytes where samples are stored that way.
 */
#include "inputs/wav_depth.h"

namespace {

// Integer division rounds up: 12 gives 19 / 8 * 8 = 16, while 16 stays 16 and 0 stays 0.
int whole_bytes(int bits) {
    return (bits + 7) / 8 * 8;
}

}  // namespace

std::optional<int> wav_stored_depth(const StreamInfo& wav) {
    const int width = whole_bytes(wav.bit_depth);
    if (wav.codec == Codec::pcm && (width == 16 || width == 24 || width == 32)) return width;
    if (wav.codec == Codec::pcm_float && wav.bit_depth == 32) return 32;
    return std::nullopt;
}

std::optional<int> wav_probe_depth(const StreamInfo& wav) {
    // What ffprobe said already, where it described the file.
    const int bits =
        wav.codec == Codec::pcm && !wav.ffmpeg_decodes ? whole_bytes(wav.bit_depth) : wav.bit_depth;
    if (bits > 0) return bits;
    return std::nullopt;
}

int wav_signal_depth(const StreamInfo& wav) {
    if (wav.codec == Codec::pcm) {
        const int width = whole_bytes(wav.bit_depth);
        // A width of 24 needs no case, since the final return gives the same.
        if (width == 16 || width == 32) return width;
    }
    return 24;
}
