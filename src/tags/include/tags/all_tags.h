#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/container.h"
#include "tags/tag_write_report.h"

// One picture of a file, with what the container says of it.
struct TaggedPicture {
    std::string data;         // the image bytes
    std::string mime_type;    // "image/jpeg", "image/png"; may be empty
    int type = 3;             // the ID3/FLAC picture type (3: front cover); MP4 has none: 3
    std::string description;  // MP4 has none: empty
    bool operator==(const TaggedPicture&) const = default;
};

// Every field the tag library's property map knows, by its unified key ("TITLE",
// "MUSICBRAINZ_TRACKID", "REPLAYGAIN_TRACK_GAIN", "TRACKNUMBER", ...), with all of its values,
// in reading order, and every picture.
struct AllTags {
    std::vector<std::pair<std::string, std::vector<std::string>>> fields;
    std::vector<TaggedPicture> pictures;
    bool empty() const { return fields.empty() && pictures.empty(); }
    bool operator==(const AllTags&) const = default;
};

// Chooses the container by the lower-cased extension (.wav, .flac, .m4a), as read_metadata does.
// Any failure, or a file the reader does not recognise, gives the empty answer; nothing thrown.
// Totals are always their own fields, TRACKTOTAL and DISCTOTAL, right after their number.
AllTags read_all_tags(const std::string& path);

// Replaces the file's tags and pictures with these: WAV an ID3v2.3 tag in the "id3 " chunk, FLAC
// Vorbis comments and PICTURE blocks written with libFLAC's metadata interface, M4A MP4 atoms and
// "covr". What could not be written is reported, not thrown (see TagWriteReport). Without the tag
// library it does nothing and reports that, as the existing writers do. docs/tags.md says which
// field becomes which frame, comment or atom, and what each container loses.
// The container is `as`, or the path's extension when none is given.
TagWriteReport write_all_tags(const std::string& path, const AllTags& tags,
                              std::optional<Container> as = std::nullopt);
