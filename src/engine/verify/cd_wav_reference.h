#pragma once

// What a CD WAV output is compared with: the source's signal at 44100 Hz, made again as the
// conversion made it.

#include <memory>

#include "codecs/signal_source.h"
#include "targets/target_request.h"

struct CdReference {
    std::unique_ptr<FloatSource> signal;
    bool dithered = false;  // the source is deeper than the CD: its quantisation was dithered
};

// The request's source signal, or for a track of an image, that track's part of it. Throws
// std::runtime_error with the reason; in a build without CD WAV conversion, always.
CdReference open_cd_reference(const TargetRequest& request);
