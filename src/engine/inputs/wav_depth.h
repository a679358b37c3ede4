#pragma once

// How deep a WAV's samples are, from the encoding and width its header states. Three facts,
// since a WAV's samples are not always read at the depth they are stored in, and the two builds
// describe them by different readers.

#include <optional>

#include "engine/stream_info.h"

// The depth libsndfile names the samples by (its subtypes PCM_16, PCM_24, PCM_32 and FLOAT):
// 16, 24 or 32 for integer PCM by the width its samples take in whole bytes (12-bit samples are
// PCM_16), 32 for 32-bit float. None for every other encoding: 8-bit, 64-bit float, companded or
// compressed samples. The log of a build with libsndfile shows it as the input's depth; the
// plan's notes and the CD format test follow it.
std::optional<int> wav_stored_depth(const StreamInfo& wav);

// The depth ffprobe gives the stream: integer PCM by its width in whole bytes, float by its
// width (32 or 64), coded samples as the format chunk states them (8 for A-law and µ-law, 4 for
// ADPCM); none where it states none (MP3). The log of a build without libsndfile shows it, and
// that of any build for a WAV that ffprobe described.
std::optional<int> wav_probe_depth(const StreamInfo& wav);

// The depth of the signal the WAV sources hand out, as libsndfile reads the samples (by their
// width in whole bytes: 12-bit samples as 16-bit ones): 16-bit and 32-bit integers keep their
// depth; everything else arrives as 24 bits, which hold 8-bit and 24-bit samples whole, the
// decoded samples of companded and compressed forms whole, and float samples rounded. The
// lossless targets write it; the CD WAV conversion dithers when it is deeper than the CD's.
int wav_signal_depth(const StreamInfo& wav);
