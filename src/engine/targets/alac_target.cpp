#include "targets/alac_target.h"

#include <optional>
#include <string>
#include <vector>

#include "availability.h"
#include "codecs/channel_layout.h"
#include "tool_runner.h"

#if PELDORA_HAVE_SNDFILE
#include "codecs/alac_encoder.h"
#include "codecs/flac_source.h"
#include "codecs/wav_pcm_source.h"
#else
#include "codecs/ffmpeg_depth_note.h"
#endif

namespace {

#if PELDORA_HAVE_SNDFILE
// WAV is read by libsndfile, FLAC by libFLAC; ffmpeg encodes the samples it is fed.
TargetOutcome encode_alac(const std::string& input, const StreamInfo& stream,
                          const std::string& output, int compression_level,
                          const RunControl& control) {
    Result<std::unique_ptr<PcmSource>> opened =
        stream.container == Container::wav ? open_wav_pcm_source(input, stream)
                                           : open_flac_source(input, decoder_thread_for(control));
    if (!opened.ok()) return target_failure(opened.reason());
    const std::unique_ptr<PcmSource> source = opened.take();
    const PcmFormat& format = source->format();
    const std::unique_ptr<PcmSink> encoder =
        open_alac_encoder(output, format, compression_level, control.stop);
    TargetOutcome outcome = pump_pcm(*source, *encoder, control);
    if (const auto note = alac_layout_note(format.channel_mask, format.channels))
        outcome.notes.insert(outcome.notes.begin(), *note);
    return outcome;
}
#else
// ffmpeg reads the file itself; the channel map names the ALAC layout for the source's count
// without moving a channel, so the encoder has nothing to remix. Every stream is mapped so an
// embedded picture is copied unchanged as the attached picture.
TargetOutcome run_ffmpeg_to_alac(const std::string& input, const StreamInfo& source,
                                 const std::string& output, int compression_level,
                                 const RunControl& control) {
    const std::optional<std::string> layout = alac_layout_name(source.channels);
    if (!layout) return target_failure("cannot read the channel count of the source");
    const ToolResult result = run_tool({"ffmpeg",
                                        "-v",
                                        "error",
                                        "-err_detect",
                                        "crccheck",
                                        "-i",
                                        tool_path_arg(input),
                                        "-af",
                                        "channelmap=channel_layout=" + *layout,
                                        "-c:a",
                                        "alac",
                                        "-compression_level",
                                        std::to_string(compression_level),
                                        "-c:v",
                                        "copy",
                                        "-disposition:v:0",
                                        "attached_pic",
                                        "-map",
                                        "0",
                                        "-map_metadata",
                                        "-1",
                                        "-movflags",
                                        "+faststart",
                                        "-f",
                                        "ipod",
                                        "-y",
                                        tool_path_arg(output)},
                                       false, control.stop);
    if (const auto failure = ffmpeg_failure(result.exit_status, result.errors))
        return target_failure(*failure);
    TargetOutcome outcome;
    if (const auto note = alac_layout_note(source.container == Container::wav
                                               ? source.channel_mask
                                               : flac_channel_mask(source.channels),
                                           source.channels))
        outcome.notes.push_back(*note);
    if (const auto note = ffmpeg_depth_note(source)) {
        outcome.notes.push_back(*note);
        outcome.bits_written = 24;
    }
    return outcome;
}
#endif

}  // namespace

TargetOutcome convert_to_alac(const std::string& input_path, const StreamInfo& source,
                              const std::string& output_path, int compression_level,
                              const RunControl& control) {
    return answer_target([&] {
        if (source.container == Container::mp4) return target_failure("not a WAV or FLAC file");
#if PELDORA_HAVE_SNDFILE
        return encode_alac(input_path, source, output_path, compression_level, control);
#else
        return run_ffmpeg_to_alac(input_path, source, output_path, compression_level, control);
#endif
    });
}
