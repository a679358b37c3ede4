#pragma once

#include <optional>
#include <string>

enum class TagContainer { wav, flac, mp4 };

// The container a path names by its lower-cased extension (.wav, .flac, .m4a); none for others.
std::optional<TagContainer> container_of(const std::string& path);
