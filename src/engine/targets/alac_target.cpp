#include "targets/alac_target.h"

#include "availability.h"

#include "codecs/channel_layout.h"
#include "codecs/pcm_sinks.h"
#include "codecs/pcm_sources.h"

namespace {

// Whether ffmpeg copies the source's cover into the output itself.
enum class CoverCopy { by_ffmpeg, none };

TargetOutcome encode_alac(const TargetRequest& request, CoverCopy cover) {
    return answer_target([&] {
        const StreamInfo source = request.converted_stream();
        if (!request.track && source.container == Container::mp4)
            return target_failure("not a WAV or FLAC file");
        const std::unique_ptr<IntegerSource> samples =
            open_pcm_input(request.input_path, request.source, request.control, request.track);
        const PcmFormat& format = samples->format();
        const std::unique_ptr<PcmSink> encoder =
            open_alac_sink(request.output_path, format, request.level(),
                           cover == CoverCopy::by_ffmpeg ? request.input_path : std::string(),
                           request.tag_room, source, request.control.stop);
        TargetOutcome outcome = pump_pcm(*samples, *encoder, request);
        if (const auto note = alac_layout_note(format.channel_mask, format.channels))
            outcome.notes.insert(outcome.notes.begin(), *note);
        return outcome;
    });
}

}  // namespace

TargetOutcome convert_to_alac(const TargetRequest& request) {
    // Without a tag step, ffmpeg copies the source's picture itself. One it cannot read (a
    // damaged image gives the muxer no dimensions) stops the encoder, so the audio is written
    // again without it, and the entry says so: a cover never fails the audio. A track's part of
    // an image is read once, so it is never written again. A stop ends it at once.
    const bool copy_cover = !TAGGER_AVAILABLE && !request.track;
    TargetOutcome outcome =
        encode_alac(request, copy_cover ? CoverCopy::by_ffmpeg : CoverCopy::none);
    if (!copy_cover || !outcome.failure) return outcome;
    TargetOutcome without_cover = encode_alac(request, CoverCopy::none);
    if (!without_cover.failure)
        without_cover.cover_failure = "ffmpeg cannot copy the picture embedded in the source";
    return without_cover;
}
