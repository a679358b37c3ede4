/*
 * Judges from the header alone whether a source fits in 24 bits; floats are tested first, as they
 * lose something whatever their stated depth.
 */
#include "codecs/ffmpeg/ffmpeg_depth_note.h"

namespace {

constexpr const char* kWhy = " (this build encodes with FFmpeg, which writes at most 24 bits)";

}  // namespace

std::optional<LossNote> ffmpeg_depth_loss(const StreamInfo& source) {
    const std::string bits = std::to_string(source.bit_depth);
    if (source.codec == Codec::pcm_float)
        return LossNote{bits + "bit float \u2192 24bit" + kWhy, 24};
    if (source.bit_depth <= 24) return std::nullopt;
    return LossNote{bits + "bit \u2192 24bit" + kWhy, 24};
}
