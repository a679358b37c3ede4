#pragma once

// The in-process decoders, where the build has them: libsndfile for WAV, libFLAC for FLAC.

#include <memory>
#include <string>

#include "codecs/pcm_sources.h"

// The file's samples read in-process (a WAV read ahead on a spare core); null for a stream only
// ffmpeg reads (ALAC, a WAV form libsndfile does not open) and in a build without libsndfile.
// Throws std::runtime_error with the reason when the file cannot be opened.
std::unique_ptr<IntegerSource> open_in_process_source(const std::string& path,
                                                      const StreamInfo& stream,
                                                      const RunControl& control,
                                                      Signature signature);
