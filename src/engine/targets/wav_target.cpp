#include "targets/wav_target.h"

#include <optional>
#include <vector>

#include "availability.h"
#include "codecs/wav_form.h"
#include "tool_runner.h"

#if PELDORA_HAVE_SNDFILE
#include "codecs/flac_source.h"
#include "codecs/sound_file.h"
#endif

namespace {

#if PELDORA_HAVE_SNDFILE
// 16 bits stay 16, deeper than 24 become 32, every other depth 24: the sample values unchanged.
TargetOutcome decode_flac_to_wav(const std::string& input, const StreamInfo& stream,
                                 const std::string& output, const RunControl& control) {
    Result<std::unique_ptr<PcmSource>> opened =
        open_flac_source(input, decoder_thread_for(control));
    if (!opened.ok()) return target_failure(opened.reason());
    const std::unique_ptr<PcmSource> source = opened.take();
    const PcmFormat& format = source->format();
    const int subtype = format.bits == 16  ? SF_FORMAT_PCM_16
                        : format.bits > 24 ? SF_FORMAT_PCM_32
                                           : SF_FORMAT_PCM_24;
    SoundWriter writer(output, subtype, format, stream.frames);
    return pump_pcm(*source, writer, control);
}
#endif

// Only the first audio stream and no source tags; -bitexact keeps ffmpeg's own name out, so the
// output carries exactly the tags written afterwards.
// ffmpeg writes RF64 when asked, for audio known to pass what a plain RIFF file holds.
TargetOutcome run_ffmpeg_to_wav(const std::string& input, const StreamInfo& source,
                                const std::string& output, const std::string& codec,
                                std::vector<std::string> options, const RunControl& control) {
    std::vector<std::string> args = {
        "ffmpeg", "-v", "error", "-err_detect", "crccheck", "-i", tool_path_arg(input),
        "-c:a",   codec};
    args.insert(args.end(), options.begin(), options.end());
    const int bytes = codec == "pcm_s16le" ? 2 : 4;
    if (needs_rf64(source.frames, source.channels, bytes))
        for (const char* arg : {"-rf64", "always"}) args.emplace_back(arg);
    // The output's name ends in ".part" until it is whole, so the muxer is named.
    for (const char* arg : {"-f", "wav", "-y"}) args.emplace_back(arg);
    args.push_back(tool_path_arg(output));
    const ToolResult result = run_tool(args, false, control.stop);
    if (const auto failure = ffmpeg_failure(result.exit_status, result.errors))
        return target_failure(*failure);
    return {};
}

// The source's rate is kept.
TargetOutcome convert_alac(const std::string& input, const StreamInfo& source,
                           const std::string& output, const RunControl& control) {
    const AlacWavSamples samples = alac_wav_samples(source.bit_depth);
    const std::string codec = samples == AlacWavSamples::int32     ? "pcm_s32le"
                              : samples == AlacWavSamples::float32 ? "pcm_f32le"
                                                                   : "pcm_s16le";
    return run_ffmpeg_to_wav(input, source, output, codec,
                             {"-bitexact", "-map", "0:a:0", "-map_metadata", "-1", "-ar",
                              std::to_string(source.sample_rate)},
                             control);
}

}  // namespace

AlacWavSamples alac_wav_samples(int depth) {
    return depth > 24   ? AlacWavSamples::int32
           : depth > 16 ? AlacWavSamples::float32
                        : AlacWavSamples::int16;
}

TargetOutcome convert_to_wav(const std::string& input_path, const StreamInfo& source,
                             const std::string& output_path, const RunControl& control) {
    return answer_target([&] {
        if (source.container == Container::mp4)
            return convert_alac(input_path, source, output_path, control);
        if (source.container != Container::flac) return target_failure("not a FLAC or M4A file");
#if PELDORA_HAVE_SNDFILE
        return decode_flac_to_wav(input_path, source, output_path, control);
#else
        return run_ffmpeg_to_wav(input_path, source, output_path, "pcm_f32le",
                                 {"-bitexact", "-map", "0:a:0", "-map_metadata", "-1"}, control);
#endif
    });
}
