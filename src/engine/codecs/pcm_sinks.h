#pragma once

// Which encoder writes each output container, by what the build has: libsndfile writes WAV and
// libFLAC FLAC, in-process, where they are built, whatever decoded the source; ffmpeg's encoders,
// fed through a pipe, write ALAC, and WAV and FLAC in a build without them.

#include <memory>
#include <stop_token>
#include <string>

#include "codecs/signal_source.h"
#include "engine/stream_info.h"

// How a WAV output stores its samples.
enum class WavSamples { int16, int24, int32, float32 };

// The WAV samples a FLAC source's depth becomes: 16 bits stay 16, deeper than 24 become 32, every
// other depth 24, the sample values unchanged; 32-bit floats in a build that decodes FLAC with
// ffmpeg, which has no other form for them all.
WavSamples flac_wav_samples(int bits);

// Each takes the inspected source the samples come from: ffmpeg is told the layout it gives that
// file, so what it writes of it is what it wrote when it read the file itself. A WAV output is
// RF64 where the source's length passes what plain RIFF holds (codecs/wav_form.h).

// Every WAV output is written by one writer, whatever its source, so that one rule decides its
// header form: libsndfile's, WAVE_FORMAT_EXTENSIBLE where the layout needs naming
// (codecs/wav_form.h); ffmpeg's WAV writer in a build without libsndfile.
std::unique_ptr<PcmSink> open_wav_sink(const std::string& path, const PcmFormat& format,
                                       WavSamples samples, const StreamInfo& source,
                                       const std::stop_token& stop);

// FLAC at compression_level (0 to 8), encoded on `threads` threads where libFLAC is in the build.
// Through ffmpeg, which writes at most 24 bits, a deeper or float source gets the note that says
// so.
std::unique_ptr<PcmSink> open_flac_sink(const std::string& path, const PcmFormat& format,
                                        int compression_level, int threads,
                                        const StreamInfo& source, const std::stop_token& stop);

// An M4A with ALAC at compression_level, stored in the one layout ALAC has for the channel count,
// channels kept in order, its index before the audio with tag_room bytes free after it. Where
// cover_source names a file (a build without tags, which has no tag step to write the cover),
// ffmpeg copies the picture that file embeds. Throws with the reason for more than 8 channels.
std::unique_ptr<PcmSink> open_alac_sink(const std::string& path, const PcmFormat& format,
                                        int compression_level, const std::string& cover_source,
                                        std::size_t tag_room, const StreamInfo& source,
                                        const std::stop_token& stop);
