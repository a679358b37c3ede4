#include "targets/flac_target.h"

#include "codecs/pcm_sinks.h"
#include "codecs/pcm_sources.h"

TargetOutcome convert_to_flac(const std::string& input_path, const StreamInfo& source,
                              const std::string& output_path, int compression_level,
                              const RunControl& control, const ImagePart* part) {
    return answer_target([&] {
        if (!part && source.container == Container::flac)
            return target_failure("not a WAV or M4A file");
        const std::unique_ptr<PcmSource> samples =
            open_pcm_input(input_path, source, control, part);
        PcmFormat format = samples->format();
        // A FLAC image that names no layout has FLAC's own for its count, which its tracks then
        // have without naming it either.
        if (source.container == Container::flac && !source.channel_mask)
            format.channel_mask.reset();
        const std::unique_ptr<PcmSink> encoder =
            open_flac_sink(output_path, format, compression_level, source, control.stop);
        return pump_pcm(*samples, *encoder, control);
    });
}
