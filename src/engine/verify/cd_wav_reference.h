#pragma once

// What a CD WAV output is compared with: the source's signal at 44100 Hz, made again as the
// conversion made it.

#include <memory>
#include <string>

#include "codecs/signal_source.h"
#include "cue/image_parts.h"
#include "engine/run_control.h"
#include "engine/stream_info.h"

struct CdReference {
    std::unique_ptr<FloatSource> signal;
    bool dithered = false;  // the source is deeper than the CD: its quantisation was dithered
};

// The source's signal, or where `part` is given, that track's part of the image. Throws
// std::runtime_error with the reason; in a build without CD WAV conversion, always.
CdReference open_cd_reference(const std::string& input_path, const StreamInfo& source,
                              const RunControl& control, const ImagePart* part);
