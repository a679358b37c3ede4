#pragma once

#include <optional>

#include "common/container.h"
#include "tags/all_tags.h"
#include "tags/tag_set.h"
#include "tags/tag_transfer.h"

// The fixed set as a filter over a container's whole record.
struct FixedSet {
    TagSet tags;
    std::optional<CoverArt> cover;
};

// What the fixed set reads of a record read from `source`: its fields in that container's
// reading order, numbers cut by the split rule, and its first picture.
FixedSet fixed_set_of(const AllTags& read, Container source);

// The album the fixed set reads of a record, from any container.
std::optional<std::string> fixed_album_of(const AllTags& read);

// What the fixed set writes into `target`, and what it leaves there. A cover without MIME type
// is written as "image/jpeg".
TagWrite fixed_set_write(const FixedSet& set, Container target);
