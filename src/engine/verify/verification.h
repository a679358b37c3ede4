#pragma once

// After an output is written, it is decoded again and compared with its source, sample by
// sample, by the decoder open_pcm_source picks for its container. Where libsndfile is built in,
// libsndfile reads WAV outputs (all written by its one WAV writer, whatever decoded the source:
// an ALAC source is ffmpeg's decode into that writer) and libFLAC reads FLAC outputs (which
// libFLAC wrote, checking their MD5 signature as it decodes); ffmpeg reads ALAC outputs. In a
// build without libsndfile, ffmpeg wrote every output and reads each back, and a FLAC output's
// MD5 signature is compared with the source's samples here.

#include <optional>
#include <string>

#include "engine/formats.h"
#include "targets/target_outcome.h"
#include "targets/target_request.h"

// Where the output differs from its source ("frame 1200, channel 2: ..."), or why it cannot be
// read whole; none when it holds the source's samples. WAV, FLAC and ALAC outputs must hold every
// sample (at the depth the output keeps, when it noted a loss); FLAC outputs also carry the
// source's MD5 in their stream information. A CD WAV output must hold the source's signal at
// 44100 Hz, quantised within the dither's reach: the same length and channels, no sample wrapped
// around. A stop request ends it with ConversionStopped; nothing else is thrown. A track of an
// album image is compared with its part of the image, read again from the image's start (not
// through the track's reader, which the conversion has read already) where it must be read again.
// What the conversion knew of the samples spares reading them again (`converted`): the
// fingerprint of the source's samples taken as they were converted, where the output keeps every
// bit of them; the MD5 signature the encoder reported storing, for a FLAC output whose stored one
// it is; the fingerprint of a CD WAV output's samples, each checked against the signal as it was
// written.
// The output is the request's, as its target wrote it (`converted`).
std::optional<std::string> verify_output(const TargetRequest& request,
                                         const TargetOutcome& converted);

// The note a verified output's entry gets; bits_written where samples changed on their way and
// what was written is what was compared.
std::string verified_note(FormatType format, std::optional<int> bits_written);
