#pragma once

// A writer through one of ffmpeg's encoders, fed raw samples on its standard input with their
// rate, depth and channel layout given explicitly, so that it neither guesses nor remixes. What
// differs between formats (codec, muxer, further inputs, what the encoder loses) is data.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "codecs/signal_source.h"

struct FfmpegEncoding {
    // The encoder and its options, after the inputs: "-c:a", "flac", "-compression_level", "8".
    std::vector<std::string> codec{};
    // The muxer's name: outputs are written under a ".part" name, so ffmpeg cannot guess it.
    std::string muxer{};
    // The raw input's channel layout as ffmpeg names it ("5.1", "0x60f"); none leaves it to
    // ffmpeg's own choice for the channel count, as for a WAV header that names none.
    std::optional<std::string> layout{};
    // Further inputs (paths), numbered from 1 after the samples; `codec` maps what it takes of
    // them.
    std::vector<std::string> extra_inputs{};
    // What the encoder always loses of these samples, whatever they hold.
    std::optional<LossNote> known_loss{};
    // Where set, the encoder keeps only the upper 24 of 32 bits: the samples whose lowest bits
    // that cuts are counted, and the note ends with this reason.
    std::optional<std::string> cut_below_24_bits_because{};
};

// Starts ffmpeg writing path from samples of format: up to 16 bits fed as 16-bit integers,
// deeper ones as 32-bit. The sink's failures carry the encoder's own words. Throws
// std::system_error when ffmpeg cannot be started; a stop request ends it.
std::unique_ptr<PcmSink> open_ffmpeg_encoder(const std::string& path, const PcmFormat& format,
                                             const FfmpegEncoding& encoding, std::stop_token stop);
