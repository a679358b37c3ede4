#pragma once

// What a sound file's header says of its audio stream, read once when the file is accepted and
// handed down to the driver and the target.

#include <cstdint>
#include <optional>
#include <string>

#include "common/container.h"

enum class Codec { pcm, pcm_float, flac, alac, aac, other };

struct StreamInfo {
    Container container = Container::wav;
    Codec codec = Codec::other;
    int sample_rate = 0;
    int channels = 0;
    int bit_depth = 0;  // bits per sample as stored; 0 when the header does not say
    // The file is a form only ffmpeg reads (a WAV libsndfile cannot open, or any WAV our RIFF
    // reader does not take in a build without libsndfile): ffprobe described it, ffmpeg decodes
    // it.
    bool ffmpeg_decodes = false;
    std::optional<long long> frames;            // none when the header leaves the length open
    std::optional<std::uint32_t> channel_mask;  // the speaker mask of an extensible WAV header
    // Why the audio cannot be read whole although the header was read (a WAV whose data chunk is
    // cut); converting the file fails with it.
    std::optional<std::string> damage;
};
