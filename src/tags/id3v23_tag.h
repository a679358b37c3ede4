#pragma once

#include <taglib/tbytevector.h>

#include <optional>
#include <string>
#include <string_view>

#include "tags/tag_set.h"

// The bytes of an ID3v2.3 tag holding the TagSet's text frames (TIT2, TPE1, TALB, the date as
// TYER/TDAT/TIME, TCON, TRCK, TPOS, TPE2, TCOM, in that order, all UTF-16 with byte-order mark)
// and, when cover is not empty, an APIC front cover "Cover". Empty when the TagSet and cover give
// no frame; none when the tag would be too large for ID3.
std::optional<TagLib::ByteVector> render_id3v23_tag(const TagSet& tags, std::string_view cover,
                                                    const std::string& mime_type);
