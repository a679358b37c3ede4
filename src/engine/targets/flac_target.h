#pragma once

#include "targets/target_outcome.h"
#include "targets/target_request.h"

// WAV or ALAC to FLAC at the request's level with libFLAC, the reference encoder, at the source's
// depth (16, 24 or 32 bits from WAV; float WAV as 24 bits, with a note when samples changed).
// A track of a FLAC image is FLAC again. Without libsndfile, ffmpeg's FLAC encoder writes at most
// 24 bits.
TargetOutcome convert_to_flac(const TargetRequest& request);
