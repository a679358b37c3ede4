#pragma once

// A FLAC file decoded in-process by libFLAC, the reference decoder: every depth from 4 to 32
// bits. Built with libsndfile (which brings libFLAC).

#include <memory>
#include <string>

#include "codecs/pcm_source.h"
#include "common/result.h"
#include "engine/run_control.h"

// Fails with the reason when the file cannot be opened or has no valid stream information.
// While decoding, a frame error (lost sync, bad header, CRC mismatch), a change of rate,
// channels or depth inside the stream, a frame count that contradicts the stream information,
// and an MD5 mismatch at the end end the signal with the reason.
//
// With DecoderThread::own, libFLAC decodes on a thread of its own and the MD5 is checked on the
// caller's, so the two halves of the work share the cores; with DecoderThread::callers both run
// on the caller's thread (for a caller that puts the whole source on a thread of its own).
enum class DecoderThread { own, callers };

// A thread of its own only where a core is free for it.
inline DecoderThread decoder_thread_for(const RunControl& control) {
    return control.spare_cores ? DecoderThread::own : DecoderThread::callers;
}
Result<std::unique_ptr<PcmSource>> open_flac_source(const std::string& path,
                                                    DecoderThread thread = DecoderThread::own);
