/*
 * Decodes the input to integers and pumps them into a WAV sink, whose sample form follows from the
 * source's container, codec and depth. The size estimate goes through the same choice of form, but
 * needs only the stream's description and opens no file.
 */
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

// How the WAV output of a source whose samples decode to `bits` stores them.
WavSamples stored_samples(const StreamInfo& source, int bits) {
    // Only the last branch looks at `bits`; MP4 and WAV sources go by the depth their stream
    // states.
    return source.container == Container::mp4   ? alac_wav_samples(source.bit_depth)
           : source.container == Container::wav ? wav_image_samples(source)
                                                : flac_wav_samples(bits);
}

}  // namespace

std::optional<std::uintmax_t> wav_sample_bytes(const StreamInfo& source) {
    // Zero frames count as a known length and give 0 bytes.
    if (!source.frames || *source.frames < 0 || source.channels <= 0) return std::nullopt;
    const WavSamples stored = stored_samples(source, source.bit_depth);
    // For 44100 stereo frames of 24 bits, an integer WAV image gives 3 bytes a sample and 264600
    // in all; an M4A is stored as floats, 4 bytes each, and gives 352800.
    const std::uintmax_t bytes = stored == WavSamples::int16   ? 2
                                 : stored == WavSamples::int24 ? 3
                                                               : 4;
    return static_cast<std::uintmax_t>(*source.frames) *
           static_cast<std::uintmax_t>(source.channels) * bytes;
}

TargetOutcome convert_to_wav(const TargetRequest& request) {
    // An exception from opening, reading or writing becomes a failed outcome here, while a stop
    // passes through.
    return answer_target([&] {
        const StreamInfo source = request.converted_stream();
        // Tracks skip this check because their image may itself be a WAV.
        if (!request.track && source.container != Container::flac &&
            source.container != Container::mp4)
            return target_failure("not a FLAC or M4A file");
        // The reader is given the whole input's stream and the track apart, while `source`
        // describes only the part to convert.
        const std::unique_ptr<IntegerSource> samples =
            open_pcm_input(request.input_path, request.source, request.control, request.track);
        const PcmFormat& format = samples->format();
        // The source's rate is kept.
        const std::unique_ptr<PcmSink> writer =
            open_wav_sink(request.output_path, format, stored_samples(source, format.bits), source,
                          request.control.stop);
        return pump_pcm(*samples, *writer, request);
    });
}
