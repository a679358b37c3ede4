#pragma once

#include <optional>
#include <string>

#include "tags/tag_set.h"

// The reading half of each container, chosen by read_metadata and extract_cover_art. Each
// answers empty or none for a file it cannot read whole.
TagSet read_wav_tags(const std::string& path);
std::optional<CoverArt> read_wav_cover(const std::string& path);
TagSet read_flac_tags(const std::string& path);
std::optional<CoverArt> read_flac_cover(const std::string& path);
TagSet read_mp4_tags(const std::string& path);
std::optional<CoverArt> read_mp4_cover(const std::string& path);
