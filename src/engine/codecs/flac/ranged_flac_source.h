#pragma once

// A FLAC file cut at frame boundaries into ranges, each decoded by a libFLAC decoder of its own
// on a thread of its own, the samples handed on in order: libFLAC decodes one stream on one
// thread, and FLAC frames decode independently. Built with libsndfile (which brings libFLAC).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "codecs/signal_source.h"

// What opening the file found: its stream information and where its first frame begins.
struct RangedFlacStream {
    PcmFormat format;
    long long total_frames = 0;  // as the stream information declares them; 0 when unknown
    std::uint64_t audio_start = 0;
};

// The file decoded by one decoder from its start, for the stream that ranges cannot take whole.
using OneDecoder = std::function<std::unique_ptr<IntegerSource>()>;

// The samples of the file at path, decoded in ranges by `decoders` threads; none where ranges do
// not pay (fewer than two decoders, a short stream, an unknown length). Only a stream that
// decodes cleanly, frame after frame, its numbers running on without a gap to the declared total,
// is handed on from the ranges: at the first range that is not so, the rest comes from
// one_decoder, past the frames already handed on, so that its checks and failures hold. Does not
// check the MD5 signature.
std::unique_ptr<IntegerSource> open_ranged_flac_source(const std::string& path,
                                                       const RangedFlacStream& stream, int decoders,
                                                       OneDecoder one_decoder);
