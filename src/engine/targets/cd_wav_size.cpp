// What a CD WAV output will hold, known before it is written: in every build, since the
// destination's largest file is checked against it before the conversion starts.
#include "targets/cd_wav_target.h"

#include <cmath>

#include "cd_format.h"

std::optional<std::uintmax_t> cd_wav_sample_bytes(const StreamInfo& source) {
    if (!source.frames || *source.frames < 0 || source.channels <= 0 || source.sample_rate <= 0)
        return std::nullopt;
    const auto frames = static_cast<std::uintmax_t>(
        std::llround(static_cast<double>(*source.frames) * kCdRate / source.sample_rate));
    return frames * static_cast<std::uintmax_t>(source.channels) * (kCdBits / 8);
}
