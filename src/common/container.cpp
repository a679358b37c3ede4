#include "common/container.h"

#include <filesystem>

#include "common/text_util.h"

std::optional<Container> container_of(const std::string& path) {
    const std::string extension = to_lower(std::filesystem::path(path).extension().string());
    if (extension == ".wav") return Container::wav;
    if (extension == ".flac") return Container::flac;
    if (extension == ".m4a") return Container::mp4;
    return std::nullopt;
}
