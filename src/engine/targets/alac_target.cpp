#include "engine/targets/alac_target.h"

#include <optional>
#include <string>
#include <vector>

#include "engine/tool_runner.h"
#include "tags/metadata.h"
#include "tags/mp4_atoms.h"

bool convert_to_alac(const std::string& input_path, const std::string& output_path,
                     int compression_level, std::stop_token stop) {
    const TagSet tags = read_metadata(input_path);
    const std::optional<CoverArt> cover = extract_cover_art(input_path);
    // Every stream is mapped so an embedded picture is copied unchanged as the attached picture;
    // the source's tags are dropped and written afterwards by the tag step. faststart puts the
    // index at the front.
    const std::vector<std::string> args = {"ffmpeg",
                                           "-i",
                                           tool_path_arg(input_path),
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
                                           "-y",
                                           tool_path_arg(output_path)};
    if (run_tool(args, false, std::move(stop)).exit_status != 0) return false;
    // A tag failure never fails the conversion.
    write_mp4_tags(output_path, tags, cover);
    return true;
}
