#pragma once

// A frame libFLAC decoded, as the interleaved left-aligned samples the lossless targets take.

#include <FLAC/format.h>

#include <cstddef>
#include <cstdint>

// Writes the frame's blocksize × channels samples to out.
inline void interleave_frame(const FLAC__FrameHeader& header, const FLAC__int32* const buffer[],
                             std::int32_t* out) {
    const std::size_t channels = header.channels;
    const unsigned shift = 32 - header.bits_per_sample;
    for (std::size_t i = 0; i < header.blocksize; ++i)
        for (std::size_t c = 0; c < channels; ++c)
            *out++ = static_cast<std::int32_t>(static_cast<std::uint32_t>(buffer[c][i]) << shift);
}
