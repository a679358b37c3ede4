/*
 * Maps each container to its pair of read and write functions, and reads a file's record through
 * the pair its path selects.
 */
#include "container_tags.h"

#include "no_throw.h"

const ContainerTags& container_tags(Container container) {
    static const ContainerTags wav{read_wav_record, write_wav_record};
    static const ContainerTags flac{read_flac_record, write_flac_record};
    static const ContainerTags mp4{read_mp4_record, write_mp4_record};
    switch (container) {
        case Container::wav:
            return wav;
        case Container::flac:
            return flac;
        case Container::mp4:
            return mp4;
    }
    // Reached only by a value none of the cases names; a reference has to be returned all the
    // same.
    return wav;
}

AllTags read_record(const std::string& path) {
    return answer_or(AllTags{}, [&] {
        const std::optional<Container> container = container_of(path);
        return container ? container_tags(*container).read(path) : AllTags{};
    });
}
