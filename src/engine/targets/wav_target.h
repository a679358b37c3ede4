#pragma once

#include <cstdint>
#include <optional>

#include "codecs/pcm_sinks.h"
#include "engine/stream_info.h"
#include "targets/target_outcome.h"
#include "targets/target_request.h"

// FLAC or ALAC to WAV with the source's rate, channels and samples: FLAC decoded by libFLAC into
// 16-, 24- or 32-bit integers (by ffmpeg into 32-bit floats without libsndfile), ALAC by ffmpeg
// (16 bits and less as 16-bit integers, 20 and 24 as 32-bit floats, 32 as 32-bit integers).
// How ALAC samples of the depth are stored in WAV: 20 and 24 bits as 32-bit float, which holds
// them exactly where a 24-bit integer WAV is not read everywhere; 32 bits as 32-bit integers;
// 16 and less as 16-bit integers.
WavSamples alac_wav_samples(int depth);

// The bytes of samples the WAV output of `source` (a track's part of a WAV image: its stream with
// the part's length) will hold, where its length is known: the least the output's size can be.
std::optional<std::uintmax_t> wav_sample_bytes(const StreamInfo& source);

// A track of a WAV image is WAV again, stored as the image stores its samples.
TargetOutcome convert_to_wav(const TargetRequest& request);
