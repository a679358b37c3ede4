/*
 * Asks libsndfile first and turns to ffprobe only when that gives no stream. The RIFF header's
 * channel mask is then added only where ffprobe found none, so ffprobe's own mask wins.
 */
#include "inputs/library_wav_stream.h"

#include "inputs/probe_stream_info.h"
#include "inputs/sndfile_wav_stream.h"

Result<StreamInfo> read_library_wav_stream(const std::string& path, const WavHeader* riff) {
    if (std::optional<StreamInfo> stream = read_sndfile_wav_stream(path, riff))
        return std::move(*stream);
    Result<StreamInfo> probed = probe_stream_info(path, Container::wav);
    if (probed.ok() && riff && !probed->channel_mask) {
        StreamInfo stream = probed.take();
        stream.channel_mask = riff->channel_mask;
        return stream;
    }
    return probed;
}
