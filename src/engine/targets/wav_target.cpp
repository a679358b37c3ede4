#include "engine/targets/wav_target.h"

#include <optional>
#include <vector>

#include "availability.h"
#include "common/text_util.h"
#include "engine/inspection.h"
#include "engine/tool_runner.h"
#include "tags/metadata.h"
#include "tags/wav_id3.h"

#if PELDORA_HAVE_SNDFILE
#include <sndfile.h>

#include "engine/sound_header.h"
#include "engine/targets/sound_file_copy.h"
#endif

namespace {

#if PELDORA_HAVE_SNDFILE
// The in-process copy of a FLAC file: 32-bit sources become float WAV, 16-bit stay 16-bit and
// every other depth becomes 24-bit, with the sample values unchanged.
bool copy_flac_to_wav(const std::string& input, const std::string& output, std::stop_token stop) {
    const auto header = read_sound_header(input);
    if (!header) return false;
    SoundCopyPlan plan;
    if (header->subtype == SF_FORMAT_PCM_32) {
        plan = {SF_FORMAT_WAV | SF_FORMAT_FLOAT, SampleKind::float32, std::nullopt};
    } else {
        const int subtype =
            header->subtype == SF_FORMAT_PCM_16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24;
        plan = {SF_FORMAT_WAV | subtype, SampleKind::int32, std::nullopt};
    }
    return copy_sound_file(input, output, plan, std::move(stop));
}
#endif

// Only the first audio stream and no source tags; -bitexact keeps ffmpeg's own name out, so the
// output carries exactly the tags written afterwards.
bool run_ffmpeg_to_wav(const std::string& input, const std::string& output,
                       std::vector<std::string> codec_and_options, std::stop_token stop) {
    std::vector<std::string> args = {"ffmpeg", "-i", tool_path_arg(input), "-c:a"};
    args.insert(args.end(), codec_and_options.begin(), codec_and_options.end());
    args.push_back("-y");
    args.push_back(tool_path_arg(output));
    return run_tool(args, false, std::move(stop)).exit_status == 0;
}

bool convert_flac(const std::string& input, const std::string& output, std::stop_token stop) {
#if PELDORA_HAVE_SNDFILE
    if (copy_flac_to_wav(input, output, stop)) return true;
    if (stop.stop_requested()) return false;
#endif
    // ffmpeg overwrites whatever the in-process attempt left behind.
    return run_ffmpeg_to_wav(input, output,
                             {"pcm_f32le", "-bitexact", "-map", "0:a:0", "-map_metadata", "-1"},
                             std::move(stop));
}

// ALAC deeper than 16 bits (20, 24, 32) becomes 32-bit float, so no bit is lost; 16 bits and
// less stay 16-bit integers. The probe's rate is kept.
bool convert_alac(const std::string& input, const std::string& output, std::stop_token stop) {
    const std::optional<AudioInfo> probe = get_audio_info_ffprobe(input);
    const std::optional<int> depth = parse_whole_number(probe ? probe->bit_depth : "16");
    const std::string codec = depth && *depth > 16 ? "pcm_f32le" : "pcm_s16le";
    std::vector<std::string> args = {codec,           "-bitexact", "-map", "0:a:0",
                                     "-map_metadata", "-1",        "-f",   "wav"};
    if (probe && !probe->sample_rate.empty()) {
        args.push_back("-ar");
        args.push_back(probe->sample_rate);
    }
    return run_ffmpeg_to_wav(input, output, std::move(args), std::move(stop));
}

}  // namespace

bool convert_to_wav(const std::string& input_path, const std::string& output_path,
                    std::stop_token stop) {
    const std::string ext = lower_extension(input_path);
    if (ext != ".flac" && ext != ".m4a") return false;
    // Read before anything is written.
    const TagSet tags = read_metadata(input_path);
    const std::optional<CoverArt> cover = extract_cover_art(input_path);
    const bool converted = ext == ".flac" ? convert_flac(input_path, output_path, stop)
                                          : convert_alac(input_path, output_path, stop);
    if (!converted) return false;
    write_id3v2_to_wav(output_path, tags, cover_bytes(cover), cover_mime_or_jpeg(cover));
    return true;
}
