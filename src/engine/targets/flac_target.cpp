#include "targets/flac_target.h"

#include <algorithm>

#include "codecs/pcm_sinks.h"
#include "codecs/pcm_sources.h"
#include "engine/core_count.h"

namespace {

// Each encoder thread holds chunks of the signal in memory; four keep one file's memory small.
constexpr int kMaxEncoderThreads = 4;

}  // namespace

TargetOutcome convert_to_flac(const TargetRequest& request) {
    return answer_target([&] {
        const StreamInfo source = request.converted_stream();
        if (!request.track && source.container == Container::flac)
            return target_failure("not a WAV or M4A file");
        // Spare cores go to the encoder, the slow part; the source is then read on the
        // converting thread, which only hands the samples on.
        const RunControl& control = request.control;
        const int threads = control.spare_cores ? std::min(default_jobs(), kMaxEncoderThreads) : 1;
        RunControl reading = control;
        if (threads > 1) reading.spare_cores = false;
        const std::unique_ptr<IntegerSource> samples =
            open_pcm_input(request.input_path, request.source, reading, request.track);
        PcmFormat format = samples->format();
        // A FLAC image that names no layout has FLAC's own for its count, which its tracks then
        // have without naming it either.
        if (source.container == Container::flac && !source.channel_mask)
            format.channel_mask.reset();
        const std::unique_ptr<PcmSink> encoder = open_flac_sink(
            request.output_path, format, request.level(), threads, source, control.stop);
        return pump_pcm(*samples, *encoder, request);
    });
}
