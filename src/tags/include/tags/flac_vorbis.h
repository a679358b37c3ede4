#pragma once

#include <string>
#include <string_view>

#include "tags/tag_set.h"
#include "tags/tag_write_report.h"

// Replaces every Vorbis comment of the FLAC file with the TagSet's entries in their order (totals
// left out) and, when cover is not empty, adds a PICTURE front cover. Other blocks stay. A cover
// too large for a PICTURE block is left out and reported. Does nothing without the tag library.
TagWriteReport write_flac_tags(const std::string& path, const TagSet& tags, std::string_view cover,
                               const std::string& mime_type = "image/jpeg");
