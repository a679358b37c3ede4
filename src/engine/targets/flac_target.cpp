#include "targets/flac_target.h"

#include "codecs/pcm_sinks.h"
#include "codecs/pcm_sources.h"

TargetOutcome convert_to_flac(const std::string& input_path, const StreamInfo& source,
                              const std::string& output_path, int compression_level,
                              const RunControl& control) {
    return answer_target([&] {
        if (source.container == Container::flac) return target_failure("not a WAV or M4A file");
        const std::unique_ptr<PcmSource> samples = open_pcm_source(input_path, source, control);
        const std::unique_ptr<PcmSink> encoder =
            open_flac_sink(output_path, samples->format(), compression_level, source, control.stop);
        return pump_pcm(*samples, *encoder, control);
    });
}
