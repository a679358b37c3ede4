#include "targets/wav_target.h"

#include "codecs/pcm_sinks.h"
#include "codecs/pcm_sources.h"

WavSamples alac_wav_samples(int depth) {
    return depth > 24 ? WavSamples::int32 : depth > 16 ? WavSamples::float32 : WavSamples::int16;
}

namespace {

// A WAV image's tracks keep its samples' form: floats, or integers of its depth.
WavSamples wav_image_samples(const StreamInfo& image) {
    if (image.codec == Codec::pcm_float) return WavSamples::float32;
    return image.bit_depth <= 16   ? WavSamples::int16
           : image.bit_depth <= 24 ? WavSamples::int24
                                   : WavSamples::int32;
}

}  // namespace

TargetOutcome convert_to_wav(const std::string& input_path, const StreamInfo& source,
                             const std::string& output_path, const RunControl& control,
                             const ImagePart* part) {
    return answer_target([&] {
        if (!part && source.container != Container::flac && source.container != Container::mp4)
            return target_failure("not a FLAC or M4A file");
        const std::unique_ptr<PcmSource> samples =
            open_pcm_input(input_path, source, control, part);
        const PcmFormat& format = samples->format();
        // The source's rate is kept.
        const WavSamples stored =
            source.container == Container::mp4   ? alac_wav_samples(source.bit_depth)
            : source.container == Container::wav ? wav_image_samples(source)
                                                 : flac_wav_samples(format.bits);
        const std::unique_ptr<PcmSink> writer =
            open_wav_sink(output_path, format, stored, source, control.stop);
        return pump_pcm(*samples, *writer, control);
    });
}
