#pragma once

// Independent makers and readers of tags for the tag tests: metaflac for FLAC, Debian's Python
// with mutagen for ID3 in WAV and for MP4 atoms.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/images.h"
#include "tags/tag_set.h"
#include "tags/tag_write_report.h"

namespace tag_tools {

namespace fs = std::filesystem;
using nlohmann::json;

struct Picture {
    fs::path image;
    std::string mime_type;
    int type = 3;  // for MP4 only the mime type counts: PNG or JPEG mark
};
// Each frame: its id, then its text values.
using Frames = std::vector<std::vector<std::string>>;

// Written by mutagen: an ID3v2.3 tag with exactly the given frames, stored as given; or MP4
// atoms, {"©nam": ["text"], "trkn": [[5, 10]], ...}.
void write_id3(const fs::path& wav, const Frames& frames,
               const std::vector<Picture>& pictures = {});
void write_mp4(const fs::path& m4a, const json& atoms, const std::vector<Picture>& pictures = {});

// What mutagen finds: {"chunks", "version", "frames": [{"id", "encoding", "text" or "mime",
// "type", "desc"}]} for a WAV, {"boxes", "atoms", "covr": [image formats]} for an M4A. The first
// picture's bytes go to cover_out.
json dump_id3(const fs::path& wav, const fs::path& cover_out);
json dump_mp4(const fs::path& m4a, const fs::path& cover_out);

// What mutagen finds in each WAV, FLAC or M4A file, by stored names: {"fields": [[name,
// [text...]]], "pictures": [{"type", "mime", "desc", "hex"}], "encodings": [...]}. ID3 names
// tell frames of one id apart ("TXXX:MusicBrainz Album Id", "UFID:http://musicbrainz.org", "COMM"
// for a comment without description); MP4 number pairs read "5/10".
std::vector<json> dump_all(const std::vector<fs::path>& files);
json dump_all(const fs::path& file);

// metaflac: runs it with the arguments and the file last; "name=value" lines of the comments;
// one listing line per block type, e.g. "STREAMINFO", "PICTURE 3 image/png".
void run_metaflac(const std::vector<std::string>& args, const fs::path& flac);
std::vector<std::string> flac_comments(const fs::path& flac);
std::vector<std::string> flac_blocks(const fs::path& flac);
// The first PICTURE block's bytes.
std::string flac_first_picture(const fs::path& flac, const fs::path& scratch);

enum class Container { wav, flac, m4a };
std::string extension_of(Container container);  // ".wav", ".flac", ".m4a"

// A short untagged sound file of the container, made by the independent encoders.
fs::path make_untagged(const fs::path& folder, const std::string& stem, Container container);
// The same carrying the sample tags and the cover, written by metaflac or mutagen in the
// container's own form (ID3v2.3 with TYER/TDAT, number/total pairs, a PNG front cover).
fs::path make_tagged(const fs::path& folder, const std::string& stem, Container container,
                     const fs::path& cover_png);
// The sample tags as read_metadata must answer them for the container, in its reading order.
TagSet sample_tags_as_read(Container container);
inline const std::string sample_title = "Björk – 東京";

// Our writer for the container, given the cover as the targets give it. The MP4 writer answers
// nothing; true stands for it.
TagWriteReport write_ours(Container container, const fs::path& path, const TagSet& tags,
                          const std::optional<CoverArt>& cover);

// A TagSet with these entries, in this order.
TagSet tag_set(const std::vector<std::pair<std::string, std::string>>& entries);

// A 1x1 PNG, and a small GIF, as independent image bytes.
using fixtures::gif_image;
using fixtures::png_image;

}  // namespace tag_tools
