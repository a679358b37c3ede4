#pragma once

#include <string>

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

// The input's tags as an output in `target` is to get them: every field and picture, or the
// fixed set and one cover by the writing rules of the target's container. Nothing when the input
// cannot be read.
TagWrite tags_to_carry(const std::string& input, Container target, bool every_tag);

// Writes them into the file; what could not be written is reported, never thrown.
TagWriteReport write_tags(const std::string& path, Container container, const TagWrite& write);
