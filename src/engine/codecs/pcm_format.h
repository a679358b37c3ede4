#pragma once

// The shape of a decoded signal, whether it is handed out as integers or as floats.

#include <cstdint>
#include <optional>

struct PcmFormat {
    int sample_rate = 0;
    int channels = 0;
    int bits = 0;  // significant bits per sample of the source (for floats: it decides the dither)
    // The speaker mask of the source's channels (WAVE_FORMAT_EXTENSIBLE bits); none when the
    // container does not say.
    std::optional<std::uint32_t> channel_mask;
};
