#pragma once

// A frame libFLAC decoded, as the interleaved left-aligned samples the lossless targets take.

#include <FLAC/format.h>

#include <cstddef>
#include <cstdint>

// Writes the frame's blocksize × channels samples to out.
inline void interleave_frame(const FLAC__FrameHeader& header, const FLAC__int32* const buffer[],
                             std::int32_t* out) {
    const std::size_t channels = header.channels;
    const std::size_t frames = header.blocksize;
    const unsigned shift = 32 - header.bits_per_sample;
    const auto aligned = [shift](FLAC__int32 sample) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(sample) << shift);
    };
    // Stereo, most of what is decoded, in a loop of its own that the compiler vectorises: the
    // loop over any count of channels reloads each channel's pointer for every sample.
    if (channels == 2) {
        const FLAC__int32* left = buffer[0];
        const FLAC__int32* right = buffer[1];
        for (std::size_t i = 0; i < frames; ++i) {
            out[2 * i] = aligned(left[i]);
            out[2 * i + 1] = aligned(right[i]);
        }
        return;
    }
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels; ++c) *out++ = aligned(buffer[c][i]);
}
