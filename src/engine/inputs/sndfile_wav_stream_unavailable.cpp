// A build without libsndfile leaves the WAV forms our RIFF reader does not take to ffprobe.
#include "inputs/sndfile_wav_stream.h"

std::optional<StreamInfo> read_sndfile_wav_stream(const std::string&, const WavHeader*) {
    return std::nullopt;
}
