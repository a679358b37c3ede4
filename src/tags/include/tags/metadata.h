#pragma once

#include <optional>
#include <string>

#include "tags/tag_set.h"

// Reading chooses the container by the lower-cased extension (.wav, .flac, .m4a). Any failure,
// or a file the tag reader does not recognise, gives the empty answer; nothing is thrown.

// The fixed fields of the input's tags, in reading order; empty when nothing could be read.
TagSet read_metadata(const std::string& path);

// The first picture of the file, whatever its picture type; none when there is none.
std::optional<CoverArt> extract_cover_art(const std::string& path);
