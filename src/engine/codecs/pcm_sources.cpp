#include "codecs/pcm_sources.h"

#include <stdexcept>

#include "availability.h"
#include "codecs/channel_layout.h"
#include "codecs/ffmpeg/ffmpeg_sample_source.h"
#include "cue/image_parts.h"

#if PELDORA_HAVE_SNDFILE
#include "codecs/flac/flac_source.h"
#include "codecs/read_ahead_source.h"
#include "codecs/sndfile/wav_pcm_source.h"
#endif

namespace {

// The layout the samples come in, as the in-process readers report it: a WAV's mask, a FLAC's
// comment's or else FLAC's own for the count; ALAC's for the count beyond stereo, as inspection
// names it.
std::optional<std::uint32_t> source_channel_mask(const StreamInfo& stream) {
    if (stream.container != Container::flac) return stream.channel_mask;
    return stream.channel_mask ? stream.channel_mask : flac_channel_mask(stream.channels);
}

}  // namespace

std::unique_ptr<IntegerSource> open_pcm_source(const std::string& path, const StreamInfo& stream,
                                               const RunControl& control,
                                               [[maybe_unused]] Signature signature) {
#if PELDORA_HAVE_SNDFILE
    if (stream.container != Container::mp4 && !stream.ffmpeg_decodes) {
        Result<std::unique_ptr<IntegerSource>> opened =
            stream.container == Container::wav ? open_wav_pcm_source(path, stream)
                                               : open_flac_source(path, decoder_thread_for(control),
                                                                  signature == Signature::checked);
        if (!opened.ok()) throw std::runtime_error(opened.reason());
        // Reading goes on beside the consumer, which is the slow part.
        if (stream.container == Container::wav && control.spare_cores)
            return read_ahead(opened.take());
        return opened.take();
    }
#endif
    return open_ffmpeg_pcm_source(path, stream, control.stop, source_channel_mask(stream));
}

std::unique_ptr<IntegerSource> open_pcm_input(const std::string& path, const StreamInfo& stream,
                                              const RunControl& control, const ImageTrack* track) {
    if (!track) return open_pcm_source(path, stream, control);
    return track->image->pcm_part(track->range,
                                  [&] { return open_pcm_source(path, stream, control); });
}
