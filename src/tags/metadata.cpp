/*
 * Answers a file's tag set or cover by looking up the pair of readers for the path's container and
 * calling the one asked for. A path with no container and a reader that throws a std::exception
 * both end in an empty set or no cover, so a caller cannot tell a failed read from an untagged
 * file.
 */
#include "tags/metadata.h"

#include "common/container.h"
#include "no_throw.h"
#include "readers.h"

namespace {

struct ContainerReaders {
    TagSet (*tags)(const std::string&);
    std::optional<CoverArt> (*cover)(const std::string&);
};

const ContainerReaders* readers_for(const std::string& path) {
    // Static, because the function returns pointers to these tables.
    static const ContainerReaders wav{read_wav_tags, read_wav_cover};
    static const ContainerReaders flac{read_flac_tags, read_flac_cover};
    static const ContainerReaders mp4{read_mp4_tags, read_mp4_cover};
    const std::optional<Container> container = container_of(path);
    if (!container) return nullptr;
    switch (*container) {
        case Container::wav:
            return &wav;
        case Container::flac:
            return &flac;
        case Container::mp4:
            return &mp4;
    }
    return nullptr;
}

}  // namespace

TagSet read_metadata(const std::string& path) {
    return answer_or(TagSet{}, [&] {
        const ContainerReaders* readers = readers_for(path);
        return readers ? readers->tags(path) : TagSet{};
    });
}

std::optional<CoverArt> extract_cover_art(const std::string& path) {
    return answer_or(std::optional<CoverArt>{}, [&] {
        const ContainerReaders* readers = readers_for(path);
        return readers ? readers->cover(path) : std::nullopt;
    });
}
