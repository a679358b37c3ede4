#pragma once

// Which decoder reads a file for the lossless targets and for verification, by its container and
// by what the build has: libsndfile for WAV and libFLAC for FLAC, in-process, where they are
// built; ffmpeg's decoder for ALAC, and for everything in a build without them.

#include <memory>
#include <string>

#include "codecs/signal_source.h"
#include "engine/album_image.h"
#include "engine/run_control.h"
#include "engine/stream_info.h"

// The file's samples as left-aligned integers, its channel mask in the format where the
// container names one or implies one (FLAC's own layout, the ALAC decoder's). A WAV read
// in-process is read ahead on a spare core. Throws with the reason when the file cannot be opened,
// std::system_error when ffmpeg cannot be started.
// With Signature::trusted, a FLAC file's MD5 signature is not checked against what libFLAC
// decodes: for a caller that knows the samples by other means.
std::unique_ptr<IntegerSource> open_pcm_source(const std::string& path, const StreamInfo& stream,
                                               const RunControl& control,
                                               Signature signature = Signature::checked);

// The file's samples as open_pcm_source gives them, or where `track` is given (the file is an
// album image, `stream` its stream), the track's frames, from the image's one reading.
std::unique_ptr<IntegerSource> open_pcm_input(const std::string& path, const StreamInfo& stream,
                                              const RunControl& control, const ImageTrack* track);
