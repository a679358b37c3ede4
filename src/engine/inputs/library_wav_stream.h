#pragma once

// The WAV forms our RIFF reader leaves to the libraries: a Sony Wave64 file named .wav, and
// samples that are not plain integers or floats (ADPCM, A-law, µ-law, GSM, MP3 inside a WAV).

#include <string>

#include "common/result.h"
#include "engine/stream_info.h"
#include "inputs/wav_header.h"

// The stream as libsndfile's header gives it, where the build has libsndfile and it opens the
// file; as ffprobe describes it otherwise (ffmpeg then decodes it). `riff` is what our reader
// made of the header, or null when it is not RIFF: its encoding's stated width and its channel
// mask are kept. Fails with the reason when neither reads the file.
Result<StreamInfo> read_library_wav_stream(const std::string& path, const WavHeader* riff);
