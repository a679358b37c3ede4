// Built instead of the tag readers and writers when the tag library is left out: nothing is
// read and nothing is written.
#include "tags/all_tags.h"
#include "tags/fixed_set.h"
#include "tags/tag_transfer.h"

namespace {

// Each writer below gives this as its tags_failure and leaves cover_failure unset, so saved() is
// false.
constexpr const char* kNoTagLibrary = "this build has no tag library";

}  // namespace

// The same answer as for a file without tags: callers need no special case for this build.
TagSet read_metadata(const std::string&) {
    return {};
}
std::optional<CoverArt> extract_cover_art(const std::string&) {
    return std::nullopt;
}
TagWriteReport write_id3v2_to_wav(const std::string&, const TagSet&, std::string_view,
                                  const std::string&) {
    return tags_not_written(kNoTagLibrary);
}
TagWriteReport write_flac_tags(const std::string&, const TagSet&, std::string_view,
                               const std::string&) {
    return tags_not_written(kNoTagLibrary);
}
TagWriteReport write_mp4_tags(const std::string&, const TagSet&, const std::optional<CoverArt>&) {
    return tags_not_written(kNoTagLibrary);
}
AllTags read_all_tags(const std::string&) {
    return {};
}
TagWriteReport write_all_tags(const std::string&, const AllTags&, std::optional<Container>) {
    return tags_not_written(kNoTagLibrary);
}
// No fields, no pictures, no album, and both keep flags false.
CarriedTags tags_to_carry(const std::string&, Container, bool) {
    return {};
}
// The fields given to set over the image's tags are dropped as well, so a track gets nothing from
// its cue sheet.
CarriedTags track_tags_to_carry(const std::string&, Container, bool,
                                const std::vector<std::pair<std::string, std::string>>&) {
    return {};
}
// Reports the failure even when the TagWrite is empty, as it is when it comes from tags_to_carry
// above.
TagWriteReport write_tags(const std::string&, Container, const TagWrite&) {
    return tags_not_written(kNoTagLibrary);
}
