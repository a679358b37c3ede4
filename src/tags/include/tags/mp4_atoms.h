#pragma once

#include <optional>
#include <string>

#include "tags/tag_set.h"
#include "tags/tag_write_report.h"

// Sets the MP4 atoms of the TagSet and the cover in an M4A file; other atoms stay. Does nothing
// without the tag library.
TagWriteReport write_mp4_tags(const std::string& path, const TagSet& tags,
                              const std::optional<CoverArt>& cover);
