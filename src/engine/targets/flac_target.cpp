#include "engine/targets/flac_target.h"

#include <optional>
#include <vector>

#include "availability.h"
#include "engine/inspection.h"
#include "engine/tool_runner.h"
#include "tags/flac_vorbis.h"
#include "tags/metadata.h"

#if PELDORA_HAVE_SNDFILE
#include <sndfile.h>

#include "engine/sound_header.h"
#include "engine/targets/sound_file_copy.h"
#endif

namespace {

enum class InProcess { written, failed, needs_32_bit };

#if PELDORA_HAVE_SNDFILE
// libsndfile writes FLAC only up to 24 bits: 32-bit sources are left to ffmpeg. The level is
// passed on, so the FLAC frames are those of the reference encoder at that level.
InProcess copy_wav_to_flac(const std::string& input, const std::string& output,
                           int compression_level, std::stop_token stop) {
    const auto header = read_sound_header(input);
    if (!header) return InProcess::failed;
    if (header->subtype == SF_FORMAT_PCM_32 || header->subtype == SF_FORMAT_FLOAT)
        return InProcess::needs_32_bit;
    const int subtype = header->subtype == SF_FORMAT_PCM_16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24;
    const SoundCopyPlan plan{SF_FORMAT_FLAC | subtype, SampleKind::int32, compression_level / 8.0};
    return copy_sound_file(input, output, plan, std::move(stop)) ? InProcess::written
                                                                 : InProcess::failed;
}
#endif

// Only the first audio stream, so a cover reaches the output once, through the tag step.
bool run_ffmpeg_to_flac(const std::string& input, const std::string& output, int compression_level,
                        bool needs_32_bit, std::stop_token stop) {
    std::vector<std::string> args = {"ffmpeg",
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
    if (needs_32_bit) args.insert(args.end(), {"-sample_fmt", "s32", "-strict", "experimental"});
    args.insert(args.end(), {"-y", tool_path_arg(output)});
    return run_tool(args, false, std::move(stop)).exit_status == 0;
}

}  // namespace

bool convert_to_flac(const std::string& input_path, const std::string& output_path,
                     int compression_level, std::stop_token stop) {
    const TagSet tags = read_metadata(input_path);
    const std::optional<CoverArt> cover = extract_cover_art(input_path);
    InProcess attempt = InProcess::failed;
#if PELDORA_HAVE_SNDFILE
    if (lower_extension(input_path) == ".wav")
        attempt = copy_wav_to_flac(input_path, output_path, compression_level, stop);
#endif
    if (attempt != InProcess::written) {
        if (stop.stop_requested()) return false;
        // ffmpeg overwrites whatever the in-process attempt left behind.
        if (!run_ffmpeg_to_flac(input_path, output_path, compression_level,
                                attempt == InProcess::needs_32_bit, std::move(stop)))
            return false;
    }
    write_flac_tags(output_path, tags, cover_bytes(cover), cover_mime_or_jpeg(cover));
    return true;
}
