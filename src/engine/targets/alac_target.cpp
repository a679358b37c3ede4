#include "targets/alac_target.h"

#include "availability.h"

#include "codecs/channel_layout.h"
#include "codecs/pcm_sinks.h"
#include "codecs/pcm_sources.h"

namespace {

TargetOutcome encode_alac(const std::string& input_path, const StreamInfo& source,
                          const std::string& output_path, int compression_level,
                          const RunControl& control, bool copy_cover, const ImagePart* part) {
    return answer_target([&] {
        if (!part && source.container == Container::mp4)
            return target_failure("not a WAV or FLAC file");
        const std::unique_ptr<IntegerSource> samples =
            open_pcm_input(input_path, source, control, part);
        const PcmFormat& format = samples->format();
        const std::unique_ptr<PcmSink> encoder = open_alac_sink(
            output_path, format, compression_level, copy_cover ? input_path : std::string(),
            control.tag_room, source, control.stop);
        TargetOutcome outcome = pump_pcm(*samples, *encoder, control);
        if (const auto note = alac_layout_note(format.channel_mask, format.channels))
            outcome.notes.insert(outcome.notes.begin(), *note);
        return outcome;
    });
}

}  // namespace

TargetOutcome convert_to_alac(const std::string& input_path, const StreamInfo& source,
                              const std::string& output_path, int compression_level,
                              const RunControl& control, const ImagePart* part) {
    // Without a tag step, ffmpeg copies the source's picture itself. One it cannot read (a
    // damaged image gives the muxer no dimensions) stops the encoder, so the audio is written
    // again without it, and the entry says so: a cover never fails the audio. A track's part of
    // an image is read once, so it is never written again.
    const bool copy_cover = !TAGGER_AVAILABLE && !part;
    TargetOutcome outcome =
        encode_alac(input_path, source, output_path, compression_level, control, copy_cover, part);
    if (!copy_cover || !outcome.failure || outcome.stopped) return outcome;
    TargetOutcome without_cover =
        encode_alac(input_path, source, output_path, compression_level, control, false, nullptr);
    if (!without_cover.failure)
        without_cover.cover_failure = "ffmpeg cannot copy the picture embedded in the source";
    return without_cover;
}
