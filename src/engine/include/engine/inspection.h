#pragma once

#include <optional>
#include <string>

#include "engine/audio_info.h"
#include "engine/format_type.h"

// None of these report a failure: every failure becomes the empty or negative answer.

// "wav" or "cd_wav" for .wav, "flac" for .flac (contents not examined), "alac" for an .m4a that
// holds ALAC; none for anything else.
std::optional<FormatType> get_file_format_type(const std::string& path);

// True for a WAV at exactly 44100 Hz with 16-bit PCM samples (needs libsndfile).
bool is_cd_format_wav(const std::string& path);

// True when ffprobe names the first audio stream's codec "alac".
bool is_alac_file(const std::string& path);

// ffprobe's description of the first audio stream; empty on any failure.
std::optional<AudioInfo> get_audio_info_ffprobe(const std::string& path);

// Format label, sample rate and bit depth: from the libsndfile header for WAV and FLAC when it
// can be read, from the probe otherwise.
InputInfo get_input_file_info(const std::string& path);

// The extension of the path's file name (last suffix, with its dot) in lower case; "" for none.
std::string lower_extension(const std::string& path);
