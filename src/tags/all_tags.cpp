#include "tags/all_tags.h"

#include "all_tags_readers.h"
#include "common/container.h"
#include "no_throw.h"

AllTags read_all_tags(const std::string& path) {
    return answer_or(AllTags{}, [&] {
        const std::optional<Container> container = container_of(path);
        if (!container) return AllTags{};
        switch (*container) {
            case Container::wav:
                return read_wav_all_tags(path);
            case Container::flac:
                return read_flac_all_tags(path);
            case Container::mp4:
                return read_mp4_all_tags(path);
        }
        return AllTags{};
    });
}

TagWriteReport write_all_tags(const std::string& path, const AllTags& tags,
                              std::optional<Container> as) {
    return report_or_reason([&] {
        const std::optional<Container> container = as ? as : container_of(path);
        if (!container) return tags_not_written("the file is not a WAV, FLAC or M4A file");
        switch (*container) {
            case Container::wav:
                return write_wav_all_tags(path, tags);
            case Container::flac:
                return write_flac_all_tags(path, tags);
            case Container::mp4:
                return write_mp4_all_tags(path, tags);
        }
        return tags_not_written("the file is not a WAV, FLAC or M4A file");
    });
}
