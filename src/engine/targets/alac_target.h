#pragma once

#include "targets/target_outcome.h"
#include "targets/target_request.h"

// WAV or FLAC to ALAC in M4A at the request's level with ffmpeg's encoder, every channel kept in
// order (a layout ALAC stores otherwise is named in a note), at most 24 bits (deeper samples
// whose low bits are cut are counted in a note). A track of an image may come from ALAC too; it
// carries no cover of ffmpeg's copying (the tag step gives it the image's).
TargetOutcome convert_to_alac(const TargetRequest& request);
