#include "codecs/pcm_sources.h"

#include "codecs/channel_layout.h"
#include "codecs/ffmpeg/ffmpeg_sample_source.h"
#include "codecs/in_process_source.h"
#include "cue/image_parts.h"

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
                                               const RunControl& control, Signature signature) {
    if (std::unique_ptr<IntegerSource> source =
            open_in_process_source(path, stream, control, signature))
        return source;
    return open_ffmpeg_pcm_source(path, stream, control.stop, source_channel_mask(stream));
}

std::unique_ptr<IntegerSource> open_pcm_input(const std::string& path, const StreamInfo& stream,
                                              const RunControl& control, const ImageTrack* track) {
    if (!track) return open_pcm_source(path, stream, control);
    return track->image->pcm_part(track->range,
                                  [&] { return open_pcm_source(path, stream, control); });
}
