/*
 * Finds out what an input file is from its extension, its libsndfile header or ffprobe's output.
 * The extension is looked at first, and the content is read where the extension does not settle
 * the matter. Sample rate and depth come from the libsndfile header when it can be read, otherwise
 * from ffprobe. Exceptions while ffprobe is run are caught here and become an empty or false
 * answer.
 */
#include "engine/inspection.h"

#include <filesystem>

#include "availability.h"
#include "common/text_util.h"
#include "probe_json.h"
#include "sound_header.h"
#include "tool_runner.h"

std::string lower_extension(const std::string& path) {
    return to_lower(std::filesystem::path(path).extension().string());
}

std::optional<FormatType> get_file_format_type(const std::string& path) {
    const std::string ext = lower_extension(path);
    // A WAV whose header cannot be read is still accepted, as plain "wav".
    if (ext == ".wav") return FormatType(is_cd_format_wav(path) ? "cd_wav" : "wav");
    if (ext == ".flac") return FormatType("flac");
    // An .m4a with another codec, such as AAC, falls through to none like an unknown extension.
    if (ext == ".m4a" && is_alac_file(path)) return FormatType("alac");
    return std::nullopt;
}

bool is_cd_format_wav(const std::string& path) {
    if (!SNDFILE_AVAILABLE) return false;
    const auto header = read_sound_header(path);
    // The channel count plays no part, so a mono file at this rate and depth passes too.
    return header && header->sample_rate == 44100 && header->bit_depth == 16;
}

bool is_alac_file(const std::string& path) {
    try {
        const ToolResult result =
            run_tool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                      "stream=codec_name", "-of", "default=noprint_wrappers=1:nokey=1",
                      tool_path_arg(path)});
        // The options above make ffprobe print the bare value, so once trimmed of its line end it
        // can be compared whole.
        return to_lower(trim(result.output)) == "alac";
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<AudioInfo> get_audio_info_ffprobe(const std::string& path) {
    try {
        const ToolResult result = run_tool({"ffprobe", "-v", "quiet", "-print_format", "json",
                                            "-show_format", "-show_streams", tool_path_arg(path)});
        if (result.exit_status != 0) return std::nullopt;
        return parse_probe_json(result.output);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

InputInfo get_input_file_info(const std::string& path) {
    const std::string ext = lower_extension(path);
    InputInfo info;
    // Drops the dot, so ".wav" becomes "WAV". The test for an empty extension is needed because
    // substr(1) throws on an empty string.
    info.format = to_upper(ext.empty() ? ext : ext.substr(1));

    if (SNDFILE_AVAILABLE && (ext == ".wav" || ext == ".flac")) {
        // A header that cannot be read is no failure: control goes on to ffprobe below.
        if (const auto header = read_sound_header(path)) {
            info.sample_rate = header->sample_rate;
            info.bit_depth = header->bit_depth;
            return info;
        }
    }
    if (const auto probe = get_audio_info_ffprobe(path)) {
        const auto rate = parse_whole_number(probe->sample_rate);
        // An unreadable or zero number leaves the field as it was, so 0 is not passed on as a
        // rate.
        if (rate && *rate != 0) info.sample_rate = rate;
        const auto bits = parse_whole_number(probe->bit_depth);
        if (bits && *bits != 0) info.bit_depth = bits;
    }
    if (ext == ".m4a") info.format = "ALAC";
    return info;
}
