#pragma once

#include <optional>
#include <string>

#include "tags/tag_set.h"

// Sets the MP4 atoms of the TagSet and the cover in an M4A file; other atoms stay. Swallows every
// failure. Does nothing without the tag library.
void write_mp4_tags(const std::string& path, const TagSet& tags,
                    const std::optional<CoverArt>& cover);
