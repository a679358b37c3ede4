#pragma once

#include <string>
#include "codecs/image_parts.h"
#include "engine/run_control.h"

#include "engine/stream_info.h"
#include "targets/target_outcome.h"

// Any input to 44100 Hz, 16-bit PCM WAV: soxr VHQ resampling when the rate differs, TPDF dither
// for sources of more than 16 bits. Fails without libsndfile or libsoxr. A track of an image
// (`part`) is its part of the image's samples through a resampler of its own, flushed at the
// track's end, so it holds its part's length × 44100 / rate frames, rounded.
TargetOutcome convert_to_cd_wav(const std::string& input_path, const StreamInfo& source,
                                const std::string& output_path, const RunControl& control = {},
                                const ImagePart* part = nullptr);
