#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/container.h"
#include "tags/all_tags.h"

// How a conversion carries tags: read once from the input and filtered, before anything is
// written; written once into the output.

// What of the file's own tags a write leaves beside the record's.
struct OldTags {
    bool unnamed_fields = false;  // fields of keys the record does not name
    bool pictures = false;        // pictures, the record's added after them
};

struct TagWrite {
    AllTags tags;
    OldTags keep;
};

// What a conversion takes of its input's tags, from one reading of them.
struct CarriedTags {
    TagWrite write;
    // The album the fixed set names (read_metadata's "album"); with the output folder, it makes
    // the file's album in a ReplayGain run.
    std::optional<std::string> album;
};

// The input's tags as an output in `target` is to get them: every field and picture, or the
// fixed set and one cover by the writing rules of the target's container. Nothing when the input
// cannot be read.
CarriedTags tags_to_carry(const std::string& input, Container target, bool every_tag);

// The same for a track of an album image: the image's tags with the `over` fields (the cue
// sheet's, by unified key: TITLE, TRACKNUMBER as "2/12", ISRC, ...) set over them before the
// filter, each replacing the field of its key (a track number also the totals read beside it).
// The image's own CUESHEET field, the sheet of the whole image, is no track's. The album is the
// sheet's where it names one.
CarriedTags track_tags_to_carry(const std::string& input, Container target, bool every_tag,
                                const std::vector<std::pair<std::string, std::string>>& over);

// Writes them into the file; what could not be written is reported, never thrown.
TagWriteReport write_tags(const std::string& path, Container container, const TagWrite& write);
