/*
 * Translates between containers and file extensions by searching one shared table in both
 * directions.
 */
#include "common/container.h"

#include <filesystem>

#include "common/text_util.h"

std::string_view extension_of(Container container) {
    for (const ContainerExtension& entry : kContainerExtensions)
        if (entry.container == container) return entry.extension;
    return {};
}

std::string lower_extension(const std::string& path) {
    return to_lower(std::filesystem::path(path).extension().string());
}

std::optional<Container> container_of(const std::string& path) {
    const std::string extension = lower_extension(path);
    // Compared whole, dot included: Song.FLAC gives .flac and matches, song.flac.bak gives .bak
    // and does not.
    for (const ContainerExtension& entry : kContainerExtensions)
        if (entry.extension == extension) return entry.container;
    return std::nullopt;
}
