#include "tags/all_tags.h"

#include "all_tags_readers.h"
#include "no_throw.h"
#include "tag_container.h"

AllTags read_all_tags(const std::string& path) {
    return answer_or(AllTags{}, [&] {
        const std::optional<TagContainer> container = container_of(path);
        if (!container) return AllTags{};
        switch (*container) {
            case TagContainer::wav:
                return read_wav_all_tags(path);
            case TagContainer::flac:
                return read_flac_all_tags(path);
            case TagContainer::mp4:
                return read_mp4_all_tags(path);
        }
        return AllTags{};
    });
}

TagWriteReport write_all_tags(const std::string& path, const AllTags& tags) {
    return report_or_reason([&] {
        const std::optional<TagContainer> container = container_of(path);
        if (!container) return tags_not_written("the file is not a WAV, FLAC or M4A file");
        switch (*container) {
            case TagContainer::wav:
                return write_wav_all_tags(path, tags);
            case TagContainer::flac:
                return write_flac_all_tags(path, tags);
            case TagContainer::mp4:
                return write_mp4_all_tags(path, tags);
        }
        return tags_not_written("the file is not a WAV, FLAC or M4A file");
    });
}
