#include "codecs/pcm_sources.h"

#include <stdexcept>

#include "availability.h"
#include "codecs/channel_layout.h"
#include "codecs/ffmpeg_sample_source.h"
#include "flac_stream_info.h"

#if PELDORA_HAVE_SNDFILE
#include "codecs/flac_source.h"
#include "codecs/read_ahead_source.h"
#include "codecs/wav_pcm_source.h"
#endif

namespace {

// The layout ffmpeg gives the decoded stream: a WAV's mask, the one a FLAC's comment names or
// else FLAC's own for the count, the ALAC decoder's for the count.
std::optional<std::uint32_t> decoded_channel_mask(const std::string& path,
                                                  const StreamInfo& stream) {
    switch (stream.container) {
        case Container::wav:
            return stream.channel_mask;
        case Container::flac: {
            const Result<FlacStreamInfo> info = read_flac_stream_info(path);
            if (info.ok() && info->channel_mask) return info->channel_mask;
            return flac_channel_mask(stream.channels);
        }
        case Container::mp4:
            return alac_channel_mask(stream.channels);
    }
    return std::nullopt;
}

}  // namespace

std::unique_ptr<PcmSource> open_pcm_source(const std::string& path, const StreamInfo& stream,
                                           const RunControl& control) {
#if PELDORA_HAVE_SNDFILE
    if (stream.container != Container::mp4) {
        Result<std::unique_ptr<PcmSource>> opened =
            stream.container == Container::wav
                ? open_wav_pcm_source(path, stream)
                : open_flac_source(path, decoder_thread_for(control));
        if (!opened.ok()) throw std::runtime_error(opened.reason());
        // Reading goes on beside the consumer, which is the slow part.
        if (stream.container == Container::wav && control.spare_cores)
            return read_ahead(opened.take());
        return opened.take();
    }
#endif
    return open_ffmpeg_pcm_source(path, stream, control.stop, decoded_channel_mask(path, stream));
}
