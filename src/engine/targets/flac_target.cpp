#include "targets/flac_target.h"

#include <optional>
#include <vector>

#include "availability.h"
#include "tool_runner.h"

#if PELDORA_HAVE_SNDFILE
#include "codecs/ffmpeg_sample_source.h"
#include "codecs/flac_encoder.h"
#include "codecs/read_ahead_source.h"
#include "codecs/wav_pcm_source.h"
#else
#include "codecs/channel_layout.h"
#include "codecs/ffmpeg_depth_note.h"
#endif

namespace {

#if PELDORA_HAVE_SNDFILE
// WAV is read by libsndfile, ALAC decoded by ffmpeg; libFLAC encodes both.
TargetOutcome encode_flac(const std::string& input, const StreamInfo& stream,
                          const std::string& output, int compression_level,
                          const RunControl& control) {
    std::unique_ptr<PcmSource> source;
    if (stream.container == Container::wav) {
        Result<std::unique_ptr<PcmSource>> opened = open_wav_pcm_source(input, stream);
        if (!opened.ok()) return target_failure(opened.reason());
        // Reading goes on beside the encoder, which is the slow part.
        source = control.spare_cores ? read_ahead(opened.take()) : opened.take();
    } else {
        source = open_ffmpeg_pcm_source(input, stream, control.stop);
    }
    const std::unique_ptr<PcmSink> encoder =
        open_flac_encoder(output, source->format(), compression_level);
    return pump_pcm(*source, *encoder, control);
}
#else
// Only the first audio stream, so a cover reaches the output once, through the tag step. The
// layout the source names is written as the reference encoder writes it: ffmpeg itself would
// store 5.1(side) as FLAC's own six channels, which are 5.1 with back speakers.
TargetOutcome run_ffmpeg_to_flac(const std::string& input, const StreamInfo& source,
                                 const std::string& output, int compression_level,
                                 const RunControl& control) {
    std::vector<std::string> args = {"ffmpeg",
                                     "-v",
                                     "error",
                                     "-err_detect",
                                     "crccheck",
                                     "-i",
                                     tool_path_arg(input),
                                     "-c:a",
                                     "flac",
                                     "-compression_level",
                                     std::to_string(compression_level),
                                     "-map",
                                     "0:a:0",
                                     "-map_metadata",
                                     "-1"};
    if (source.channel_mask) {
        args.emplace_back("-metadata");
        args.push_back(channel_mask_comment(*source.channel_mask));
    }
    for (const char* arg : {"-f", "flac", "-y"}) args.emplace_back(arg);
    args.push_back(tool_path_arg(output));
    const ToolResult result = run_tool(args, false, control.stop);
    if (const auto failure = ffmpeg_failure(result.exit_status, result.errors))
        return target_failure(*failure);
    TargetOutcome outcome;
    if (const auto note = ffmpeg_depth_note(source)) {
        outcome.notes.push_back(*note);
        outcome.bits_written = 24;
    }
    return outcome;
}
#endif

}  // namespace

TargetOutcome convert_to_flac(const std::string& input_path, const StreamInfo& source,
                              const std::string& output_path, int compression_level,
                              const RunControl& control) {
    return answer_target([&] {
        if (source.container == Container::flac) return target_failure("not a WAV or M4A file");
#if PELDORA_HAVE_SNDFILE
        return encode_flac(input_path, source, output_path, compression_level, control);
#else
        return run_ffmpeg_to_flac(input_path, source, output_path, compression_level, control);
#endif
    });
}
