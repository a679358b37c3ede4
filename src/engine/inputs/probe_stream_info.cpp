/*
 * Runs ffprobe on a file and maps its answer onto a StreamInfo. The JSON goes through
 * parse_probe_json, whose text fields become numbers here and whose codec name is matched in lower
 * case. A non-zero exit and an unusable answer share one fixed failure reason, while an exception
 * passes on its own message.
 */
#include "inputs/probe_stream_info.h"

#include <exception>

#include "common/text_util.h"
#include "inputs/probe_json.h"
#include "tools/tool_runner.h"

namespace {

// Expects a lower-case name: "pcm_s24le" is integer PCM, "pcm_f32le" is float, and "pcm_alaw"
// matches no prefix and ends as other.
Codec codec_named(const std::string& name) {
    if (name == "alac") return Codec::alac;
    if (name == "aac") return Codec::aac;
    if (name.starts_with("pcm_f")) return Codec::pcm_float;
    // Integer PCM of any width and byte order; A-law and µ-law are coded.
    if (name.starts_with("pcm_s") || name.starts_with("pcm_u")) return Codec::pcm;
    return Codec::other;
}

}  // namespace

Result<StreamInfo> probe_stream_info(const std::string& path, Container container) {
    try {
        const ToolResult result = run_tool({"ffprobe", "-v", "quiet", "-print_format", "json",
                                            "-show_format", "-show_streams", tool_path_arg(path)});
        const std::optional<AudioInfo> probe =
            result.exit_status == 0 ? parse_probe_json(result.output) : std::nullopt;
        if (!probe) return Result<StreamInfo>::failure("ffprobe cannot read the file");
        StreamInfo info;
        info.container = container;
        info.codec = codec_named(to_lower(probe->codec_name));
        // Text that gives no whole number becomes 0; the call still succeeds.
        info.sample_rate = parse_whole_number(probe->sample_rate).value_or(0);
        info.channels = parse_whole_number(probe->channels).value_or(0);
        info.bit_depth = parse_whole_number(probe->bit_depth).value_or(0);
        const bool coded_wav = container == Container::wav && info.codec == Codec::other;
        if (!coded_wav) info.frames = probe->frames;
        // wav_probe_depth reads this flag and then takes the depth as it stands, without rounding
        // it to whole bytes.
        info.ffmpeg_decodes = true;
        return info;
    } catch (const std::exception& failure) {
        return Result<StreamInfo>::failure(failure.what());
    }
}
