/*
 * Names a container from the path's last extension alone, without opening the file, so
 * "a.flac.WAV" is a wav.
 */
#include "tag_container.h"

#include <filesystem>

#include "common/text_util.h"

std::optional<TagContainer> container_of(const std::string& path) {
    const std::string extension = to_lower(std::filesystem::path(path).extension().string());
    if (extension == ".wav") return TagContainer::wav;
    if (extension == ".flac") return TagContainer::flac;
    if (extension == ".m4a") return TagContainer::mp4;
    return std::nullopt;
}
