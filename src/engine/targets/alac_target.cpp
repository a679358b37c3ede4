#include "targets/alac_target.h"

#include "codecs/channel_layout.h"
#include "codecs/pcm_sinks.h"
#include "codecs/pcm_sources.h"

TargetOutcome convert_to_alac(const std::string& input_path, const StreamInfo& source,
                              const std::string& output_path, int compression_level,
                              const RunControl& control) {
    return answer_target([&] {
        if (source.container == Container::mp4) return target_failure("not a WAV or FLAC file");
        const std::unique_ptr<PcmSource> samples = open_pcm_source(input_path, source, control);
        const PcmFormat& format = samples->format();
        const std::unique_ptr<PcmSink> encoder = open_alac_sink(
            output_path, format, compression_level, input_path, source, control.stop);
        TargetOutcome outcome = pump_pcm(*samples, *encoder, control);
        if (const auto note = alac_layout_note(format.channel_mask, format.channels))
            outcome.notes.insert(outcome.notes.begin(), *note);
        return outcome;
    });
}
