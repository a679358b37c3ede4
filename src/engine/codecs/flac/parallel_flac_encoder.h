#pragma once

// The FLAC writer on several cores: the stream is cut into chunks of whole blocks, each chunk
// encoded by an encoder of its own on a worker thread, and the frames joined in order with their
// numbers rewritten. libFLAC encodes every frame from its own samples alone (unless loose
// mid-side stereo is on), so the file is byte for byte the one a single encoder writes.

#include <memory>
#include <string>

#include "codecs/flac/flac_encoder_setup.h"
#include "codecs/signal_source.h"

// As open_flac_encoder, with `threads` workers (at least 2); not for loose mid-side levels.
// header_encoder, set up by new_flac_encoder for the same format and level and not started,
// writes the stream header.
std::unique_ptr<PcmSink> open_parallel_flac_encoder(const std::string& path,
                                                    const PcmFormat& format, int compression_level,
                                                    FlacEncoderPtr header_encoder, int threads);
