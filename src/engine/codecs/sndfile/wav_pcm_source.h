#pragma once

// A WAV file read in-process by libsndfile as integers for the lossless targets. Built only with
// libsndfile.

#include <memory>
#include <string>

#include "codecs/signal_source.h"
#include "common/result.h"
#include "engine/stream_info.h"

// The depth, the encoding and the channel layout are those inspection read from the header
// (`stream`). Integer samples arrive unchanged at the signal depth of wav_depth.h (16, 32, or 24
// for every other encoding, which holds them all). Float samples become 24-bit integers, rounded
// and clipped, and the source's loss note says how many changed. Fails with the reason when
// libsndfile cannot open the file; reading fails when fewer frames arrive than the stream
// declares.
Result<std::unique_ptr<IntegerSource>> open_wav_pcm_source(const std::string& path,
                                                           const StreamInfo& stream);
