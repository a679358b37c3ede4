// Without the tag library, ffprobe describes the M4A's first audio stream.
#include <exception>

#include "common/text_util.h"
#include "mp4_stream_info.h"
#include "probe_json.h"
#include "tool_runner.h"

namespace {

// Expects a lower-case name. Any codec besides these two, "mp3" for one, is reported as other and
// is not a failure.
Codec codec_named(const std::string& name) {
    if (name == "alac") return Codec::alac;
    if (name == "aac") return Codec::aac;
    return Codec::other;
}

}  // namespace

Result<StreamInfo> read_mp4_stream_info(const std::string& path) {
    try {
        const ToolResult result = run_tool({"ffprobe", "-v", "quiet", "-print_format", "json",
                                            "-show_format", "-show_streams", tool_path_arg(path)});
        // Output of a run that failed is not parsed, so a non-zero exit and an answer without a
        // usable audio stream end in the same failure.
        const std::optional<AudioInfo> probe =
            result.exit_status == 0 ? parse_probe_json(result.output) : std::nullopt;
        if (!probe) return Result<StreamInfo>::failure("ffprobe cannot read the file");
        StreamInfo info;
        info.container = Container::mp4;
        info.codec = codec_named(to_lower(probe->codec_name));
        // Text that gives no whole number becomes 0 and does not fail the call.
        info.sample_rate = parse_whole_number(probe->sample_rate).value_or(0);
        info.channels = parse_whole_number(probe->channels).value_or(0);
        info.bit_depth = parse_whole_number(probe->bit_depth).value_or(0);
        info.frames = probe->frames;
        return info;
    } catch (const std::exception& failure) {
        // An exception thrown on the way becomes the failure's reason, so a caller has just the
        // Result to check.
        return Result<StreamInfo>::failure(failure.what());
    }
}
