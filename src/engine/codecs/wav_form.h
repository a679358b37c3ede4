#pragma once

// Which form a WAV output takes: plain RIFF while its sizes fit RIFF's 32-bit fields, RF64 past
// that; WAVE_FORMAT_EXTENSIBLE where the channels need a layout named.

#include <cstdint>
#include <optional>

#include "codecs/pcm_format.h"

// The most audio a plain RIFF output is planned for: 4 GiB less room for the header and for the
// tags written after the audio (an ID3 chunk with its covers), which count in the same size.
inline constexpr long long kRiffAudioLimit = 0xFFFFFFFFLL - (64LL << 20);

// The limit in force: kRiffAudioLimit, or what a test set.
long long riff_audio_limit();

// For tests: a smaller limit, so that the switch to RF64 is seen without writing 4 GiB; 0 gives
// kRiffAudioLimit back.
void set_riff_audio_limit_for_tests(long long bytes);

// Whether `frames` frames of `channels` samples of `bytes_per_sample` bytes pass the limit, so
// that the output is to be RF64. A length not known is planned as plain RIFF.
bool needs_rf64(std::optional<long long> frames, int channels, int bytes_per_sample);

// Whether a WAV output of this format names its layout (WAVE_FORMAT_EXTENSIBLE): when it has
// more than two channels and a known layout, or a layout other than mono's or stereo's own.
bool needs_extensible(const PcmFormat& format);
