#pragma once

#include <cstdint>
#include <optional>

#include "engine/stream_info.h"
#include "targets/target_outcome.h"
#include "targets/target_request.h"

// Any input to 44100 Hz, 16-bit PCM WAV: soxr VHQ resampling when the rate differs, TPDF dither
// for sources of more than 16 bits. Fails without libsndfile or libsoxr. A track of an image is
// its part of the image's samples through a resampler of its own, flushed at the track's end, so
// it holds its part's length × 44100 / rate frames, rounded.
TargetOutcome convert_to_cd_wav(const TargetRequest& request);

// The bytes of samples the CD WAV output of `source` will hold, where its length is known: the
// least the output's size can be.
std::optional<std::uintmax_t> cd_wav_sample_bytes(const StreamInfo& source);
