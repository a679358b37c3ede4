#pragma once

// A FLAC file decoded in-process by libFLAC, the reference decoder: every depth from 4 to 32
// bits. Built with libsndfile (which brings libFLAC).

#include <memory>
#include <string>

#include "codecs/signal_source.h"
#include "common/result.h"
#include "engine/run_control.h"

// Fails with the reason when the file cannot be opened or has no valid stream information.
// While decoding, a frame error (lost sync, bad header, CRC mismatch), a change of rate,
// channels or depth inside the stream, a frame count that contradicts the stream information,
// and an MD5 mismatch at the end end the signal with the reason.
//
// With DecoderThread::own, libFLAC decodes on a thread of its own and the MD5 is hashed on
// another, while the caller takes the blocks: the three share the cores. With
// DecoderThread::callers, everything runs on the caller's thread (no core is free). With
// DecoderThread::ranges, the stream is cut into ranges decoded by a decoder each on the cores the
// process may use, and the MD5 hashed on a thread of its own; where ranges do not pay (a short
// stream, one core), it is decoded as with DecoderThread::own.
enum class DecoderThread { ranges, own, callers };

// Threads of their own only where a core is free for them.
inline DecoderThread decoder_thread_for(const RunControl& control) {
    return control.spare_cores ? DecoderThread::ranges : DecoderThread::callers;
}
// With Signature::trusted, the MD5 signature is not hashed against the samples.
Result<std::unique_ptr<IntegerSource>> open_flac_source(
    const std::string& path, DecoderThread thread = DecoderThread::ranges,
    Signature signature = Signature::checked);
