// The filter that keeps everything, and the write that every filter ends in.
#include "tags/all_tags.h"

#include <algorithm>
#include <iterator>

#include "common/text_util.h"
#include "container_tags.h"
#include "fixed_set_rules.h"
#include "no_throw.h"
#include "tags/tag_transfer.h"
#include "unified_fields.h"

namespace {

constexpr const char* kNotATaggedContainer = "the file is not a WAV, FLAC or M4A file";

// Every field and picture, with the totals as fields of their own.
AllTags kept_whole(AllTags record) {
    record.fields = with_separate_totals(record.fields);
    return record;
}

// Both sides are compared in upper case, so a new field spelled "Title" counts as naming the
// file's "TITLE".
bool names_key(const Fields& fields, const std::string& key) {
    const std::string wanted = to_upper(key);
    for (const auto& field : fields)
        if (to_upper(field.first) == wanted) return true;
    return false;
}

// The record with what the write keeps of the file's own tags before it.
AllTags with_kept_tags(const AllTags& old, const TagWrite& write) {
    // The file's own fields come first and the new ones after them. One new field of a key drops
    // every old field of that key, whatever their values were.
    AllTags merged;
    if (write.keep.unnamed_fields)
        for (const auto& field : old.fields)
            if (!names_key(write.tags.fields, field.first)) merged.fields.push_back(field);
    merged.fields.insert(merged.fields.end(), write.tags.fields.begin(), write.tags.fields.end());
    // Kept pictures go ahead of the new ones, so whatever takes the first picture of the merged
    // record gets one the file already had.
    if (write.keep.pictures) merged.pictures = old.pictures;
    merged.pictures.insert(merged.pictures.end(), write.tags.pictures.begin(),
                           write.tags.pictures.end());
    return merged;
}

}  // namespace

AllTags read_all_tags(const std::string& path) {
    return kept_whole(read_record(path));
}

TagWriteReport write_all_tags(const std::string& path, const AllTags& tags,
                              std::optional<Container> as) {
    // A container given in `as` wins over the one the path suggests, which lets a file be written
    // whose name does not tell its kind.
    const std::optional<Container> container = as ? as : container_of(path);
    if (!container) return tags_not_written(kNotATaggedContainer);
    // The caller's record is const, so the keys are raised in a copy. This matters for Vorbis
    // comments, which keep the case they are given.
    AllTags upper = tags;
    upper.fields = with_upper_case_keys(tags.fields);
    return write_tags(path, *container, TagWrite{upper, {}});
}

namespace {

// The record with `over` set in it: each value in the place of its key's first field, the other
// fields of that key gone.
void set_over(AllTags& record, const std::vector<std::pair<std::string, std::string>>& over) {
    for (const auto& entry : over) {
        const std::string& key = entry.first;
        const std::string& value = entry.second;
        // Keys in `over` must be upper case, as only the field's name is raised here. A new track
        // number also takes out the old totals: "TRACKNUMBER" set to "3" over "7/12" and a
        // TRACKTOTAL of "12" leaves the single field "3".
        const auto replaced = [&](const std::string& name) {
            const std::string upper = to_upper(name);
            return upper == key ||
                   (key == "TRACKNUMBER" && (upper == "TRACKTOTAL" || upper == "TOTALTRACKS"));
        };
        auto& fields = record.fields;
        const auto first = std::find_if(fields.begin(), fields.end(),
                                        [&](const auto& field) { return replaced(field.first); });
        if (first == fields.end()) {
            fields.emplace_back(key, std::vector{value});
            continue;
        }
        *first = {key, std::vector{value}};
        // The search starts behind the field just set, which would otherwise match its own key and
        // be erased.
        fields.erase(std::remove_if(std::next(first), fields.end(),
                                    [&](const auto& field) { return replaced(field.first); }),
                     fields.end());
    }
}

// The record as a write into `target`: whole, or the fixed set by the input's container.
CarriedTags filtered(AllTags read, const std::string& input, Container target, bool every_tag) {
    const std::optional<Container> source = container_of(input);
    // The album is copied out before `read` is moved from on the next line. It is none when the
    // path names no known container.
    std::optional<std::string> album = source ? fixed_album_of(read) : std::nullopt;
    if (every_tag) return {{kept_whole(std::move(read)), {}}, std::move(album)};
    return {
        source ? fixed_set_write(fixed_set_of(read, *source), target) : fixed_set_write({}, target),
        std::move(album)};
}

}  // namespace

CarriedTags tags_to_carry(const std::string& input, Container target, bool every_tag) {
    return filtered(read_record(input), input, target, every_tag);
}

CarriedTags track_tags_to_carry(const std::string& input, Container target, bool every_tag,
                                const std::vector<std::pair<std::string, std::string>>& over) {
    AllTags read = read_record(input);
    // A cue sheet describes the whole image, not one track of it. It goes before `over` is set, so
    // a CUESHEET given there would stay.
    std::erase_if(read.fields,
                  [](const auto& field) { return to_upper(field.first) == "CUESHEET"; });
    set_over(read, over);
    return filtered(std::move(read), input, target, every_tag);
}

TagWriteReport write_tags(const std::string& path, Container container, const TagWrite& write) {
    return report_or_reason([&] {
        const ContainerTags& tags = container_tags(container);
        // The container's writer replaces what the file holds, so anything to be kept must be read
        // first and written back with the rest. Without such a wish the file is not read here.
        const bool keeps = write.keep.unnamed_fields || write.keep.pictures;
        return tags.write(path, keeps ? with_kept_tags(tags.read(path), write) : write.tags);
    });
}
