/*
 * Works out two depths for a WAV from nothing but its codec and stated bits.
 */
#include "wav_depth.h"

std::optional<int> wav_stored_depth(const StreamInfo& wav) {
    const int bits = wav.bit_depth;
    if (wav.codec == Codec::pcm && (bits == 16 || bits == 24 || bits == 32)) return bits;
    if (wav.codec == Codec::pcm_float && bits == 32) return bits;
    return std::nullopt;
}

int wav_signal_depth(const StreamInfo& wav) {
    if (wav.codec == Codec::pcm) {
        // Rounds up to whole bytes: 12 bits give 16.
        const int width = (wav.bit_depth + 7) / 8 * 8;
        if (width == 16 || width == 32) return width;
    }
    return 24;
}
