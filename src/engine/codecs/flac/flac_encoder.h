#pragma once

// The FLAC writer: libFLAC's stream encoder, the reference encoder, at every depth from 4 to 32
// bits, with the MD5 of the audio filled in. Built with libsndfile (which brings libFLAC).

#include <memory>
#include <string>

#include "codecs/signal_source.h"

// Creates the FLAC file at path for samples of format, at compression_level (0 to 8); the
// length and MD5 are filled in when it finishes. With more than one thread the stream is encoded
// on that many, into the same bytes. Throws with the reason when the encoder cannot be set up.
std::unique_ptr<PcmSink> open_flac_encoder(const std::string& path, const PcmFormat& format,
                                           int compression_level, int threads);
