#include "targets/cd_wav_target.h"

#include "availability.h"

#if PELDORA_HAVE_SNDFILE && PELDORA_HAVE_SOXR
#include <memory>
#include <optional>
#include <stdexcept>

#include "targets/ffmpeg_sample_source.h"
#include "targets/flac_source.h"
#include "targets/pcm16_quantizer.h"
#include "targets/pcm_as_floats.h"
#include "targets/read_ahead_source.h"
#include "targets/sndfile_sample_source.h"
#include "targets/sound_file.h"
#include "targets/soxr_stream.h"

namespace {

constexpr int CD_RATE = 44100;

// WAV files are read by libsndfile, FLAC by libFLAC, each on its own thread beside the
// resampler; M4A is decoded by ffmpeg.
std::unique_ptr<SampleSource> open_source(const std::string& path, const StreamInfo& stream,
                                          const RunControl& control) {
    if (stream.container == Container::wav) {
        auto source = open_sndfile_source(path);
        if (!source) throw std::runtime_error(sf_strerror(nullptr));
        if (!control.spare_cores) return source;
        return read_ahead(std::move(source));
    }
    if (stream.container == Container::flac) {
        Result<std::unique_ptr<PcmSource>> source = open_flac_source(path, DecoderThread::callers);
        if (!source.ok()) throw std::runtime_error(source.reason());
        std::unique_ptr<SampleSource> floats = pcm_as_floats(source.take());
        return control.spare_cores ? read_ahead(std::move(floats)) : std::move(floats);
    }
    return open_ffmpeg_source(path, stream, control.stop);
}

// Streams the signal through the resampler (when its rate is not 44100) and the quantiser into
// the writer, block by block.
TargetOutcome stream_to_cd_wav(SampleSource& source, const std::string& output_path,
                               const RunControl& control) {
    const PcmFormat& format = source.format();
    std::optional<SoxrStream> resampler;
    if (format.sample_rate != CD_RATE)
        resampler.emplace(format.sample_rate, CD_RATE, static_cast<unsigned>(format.channels));
    Pcm16Quantizer quantizer(format.bits > 16);
    SoundWriter writer(output_path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, CD_RATE, format.channels);
    long long frames = 0;
    for (;;) {
        if (control.stop.stop_requested()) throw_stopped();
        const std::span<const float> block = source.next_block();
        if (block.empty()) break;
        frames += static_cast<long long>(block.size()) / format.channels;
        control.report(frames);
        writer.write(quantizer.quantize(resampler ? resampler->process(block) : block));
    }
    if (resampler) writer.write(quantizer.quantize(resampler->flush()));
    writer.finish();
    TargetOutcome outcome;
    outcome.frames_decoded = frames;
    return outcome;
}

}  // namespace

TargetOutcome convert_to_cd_wav(const std::string& input_path, const StreamInfo& source,
                                const std::string& output_path, const RunControl& control) {
    if (!ARRAYS_AVAILABLE) return target_failure("this build has no numeric arrays");
    return answer_target([&] {
        const std::unique_ptr<SampleSource> signal = open_source(input_path, source, control);
        return stream_to_cd_wav(*signal, output_path, control);
    });
}

#else

TargetOutcome convert_to_cd_wav(const std::string&, const StreamInfo&, const std::string&,
                                const RunControl&) {
    return target_failure("this build has no CD WAV conversion (it needs libsndfile and libsoxr)");
}

#endif
