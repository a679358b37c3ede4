#pragma once

// A file decoded by ffmpeg into raw little-endian samples on its standard output: the decoder
// for ALAC (and, in a build without libsndfile, for WAV and FLAC too).

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "codecs/signal_source.h"
#include "engine/stream_info.h"

// Both start the raw decode of the file's first audio stream at the inspected rate and depth, cut
// into frames by the inspected channel count, whatever it is. They throw std::system_error when
// ffmpeg cannot be started, and with the reason for a file ffmpeg cannot decode (a 32-bit FLAC).
// At the end of the stream, an exit status other than 0 or an error message of the decoder
// (ffmpeg exits 0 after damaged frames) ends the signal with that message. channel_mask is the
// layout the format reports (the raw samples carry none).

// 32-bit floats, for the CD WAV conversion.
std::unique_ptr<FloatSource> open_ffmpeg_source(
    const std::string& path, const StreamInfo& stream, std::stop_token stop,
    std::optional<std::uint32_t> channel_mask = std::nullopt);

// Left-aligned 32-bit integers at the inspected depth, for the lossless targets.
std::unique_ptr<IntegerSource> open_ffmpeg_pcm_source(
    const std::string& path, const StreamInfo& stream, std::stop_token stop,
    std::optional<std::uint32_t> channel_mask = std::nullopt);

// The speaker mask ffmpeg gives the file's first audio stream, which it writes into the WAV and
// FLAC outputs it encodes from it: a WAV header's, a FLAC comment's or else the FLAC decoder's
// for the count, the ALAC decoder's for the count; none where ffmpeg chooses by the count alone
// (a WAV header that names none).
std::optional<std::uint32_t> ffmpeg_channel_mask(const StreamInfo& stream);
