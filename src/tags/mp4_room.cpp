#include "tags/mp4_room.h"

namespace {

// An item atom, its "data" atom and, for a freeform one, its "mean" and "name" atoms, besides the
// text itself; more than any of them takes.
constexpr std::size_t kPerItem = 96;
constexpr std::size_t kPerValue = 24;

}  // namespace

std::size_t mp4_tags_room(const AllTags& tags) {
    std::size_t room = 0;
    for (const auto& [key, values] : tags.fields) {
        room += kPerItem + key.size();
        for (const std::string& value : values) room += kPerValue + value.size();
    }
    for (const TaggedPicture& picture : tags.pictures) room += kPerValue + picture.data.size();
    return room;
}
