/*
 * Moves the fixed tag set and one cover between a TagSet and an M4A file's atoms, with two tables
 * pairing the atom names and TagSet keys for both directions. The readers open the file anew on
 * each call and answer empty or none when it has no readable tag. The writer changes the tag in
 * memory, and the disk only at the final save, so an early return leaves the file as it was.
 */
#include "tags/mp4_atoms.h"

#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include <utility>

#include "common/text_util.h"
#include "no_throw.h"
#include "readers.h"
#include "taglib_text.h"

namespace {

// Atom names as TagLib keys. They are Latin-1 text: "\251" is the single byte 0xA9 of "©nam";
// a key made from UTF-8 is silently dropped on save.
TagLib::String atom(const char* name) {
    return TagLib::String(name, TagLib::String::Latin1);
}

const std::pair<const char*, const char*> text_atoms[] = {
    {"title", "\251nam"}, {"artist", "\251ART"},   {"album", "\251alb"},    {"date", "\251day"},
    {"genre", "\251gen"}, {"albumartist", "aART"}, {"composer", "\251wrt"},
};

// One atom holds a pair of integers, which the TagSet keeps as two separate text fields.
struct NumberAtom {
    const char* name;
    const char* number_key;
    const char* total_key;
};
const NumberAtom number_atoms[] = {
    {"trkn", "tracknumber", "totaltracks"},
    {"disk", "discnumber", "totaldiscs"},
};

// The tag belongs to the File, so the pointer must not be used after the File is gone.
const TagLib::MP4::Tag* tag_of(const TagLib::MP4::File& file) {
    return file.isValid() ? file.tag() : nullptr;
}

}  // namespace

TagSet read_mp4_tags(const std::string& path) {
    // The false skips reading the audio properties, which tags do not need.
    const TagLib::MP4::File file(path.c_str(), false);
    const TagLib::MP4::Tag* tag = tag_of(file);
    TagSet tags;
    if (!tag) return tags;
    for (const auto& [key, name] : text_atoms) {
        if (!tag->contains(atom(name))) continue;
        const TagLib::StringList values = tag->item(atom(name)).toStringList();
        // Only the first value is kept: an artist atom holding two names gives the first one.
        if (!values.isEmpty()) tags.set(key, from_taglib(values.front()));
    }
    for (const NumberAtom& number : number_atoms) {
        if (!tag->contains(atom(number.name))) continue;
        const auto pair = tag->item(atom(number.name)).toIntPair();
        tags.set(number.number_key, std::to_string(pair.first));
        // A total of 0 stands for none: the pair (5, 12) sets "5" and "12", while (5, 0) sets only
        // the number "5".
        if (pair.second != 0) tags.set(number.total_key, std::to_string(pair.second));
    }
    return tags;
}

std::optional<CoverArt> read_mp4_cover(const std::string& path) {
    const TagLib::MP4::File file(path.c_str(), false);
    const TagLib::MP4::Tag* tag = tag_of(file);
    if (!tag || !tag->contains(atom("covr"))) return std::nullopt;
    const TagLib::MP4::CoverArtList images = tag->item(atom("covr")).toCoverArtList();
    if (images.isEmpty()) return std::nullopt;
    const TagLib::MP4::CoverArt& image = images.front();
    // Every format but PNG is labelled JPEG here.
    return CoverArt{from_bytes(image.data()),
                    image.format() == TagLib::MP4::CoverArt::PNG ? "image/png" : "image/jpeg"};
}

TagWriteReport write_mp4_tags(const std::string& path, const TagSet& tags,
                              const std::optional<CoverArt>& cover) {
    return report_or_reason([&] {
        TagLib::MP4::File file(path.c_str(), false);
        TagLib::MP4::Tag* tag = file.isValid() ? file.tag() : nullptr;
        if (!tag) return tags_not_written("the tag library cannot read the M4A file");
        // A key the TagSet lacks is skipped, not cleared, so the file's existing atom for it
        // stays.
        for (const auto& [key, name] : text_atoms)
            if (const std::string* value = tags.get(key))
                tag->setItem(atom(name), TagLib::StringList(to_taglib(*value)));
        // The total is always written as 0, and only a whole number becomes a number atom.
        for (const NumberAtom& number : number_atoms) {
            const std::string* value = tags.get(number.number_key);
            const std::optional<int> n = value ? parse_whole_number(*value) : std::nullopt;
            if (n && *n >= 0) tag->setItem(atom(number.name), TagLib::MP4::Item(*n, 0));
        }
        // With no cover bytes the file's own images stay. The block below dereferences cover, so
        // it must run only when there is one.
        if (!cover_bytes(cover).empty()) {
            const auto format = cover->mime_type == "image/png" ? TagLib::MP4::CoverArt::PNG
                                                                : TagLib::MP4::CoverArt::JPEG;
            TagLib::MP4::CoverArtList images;
            images.append(TagLib::MP4::CoverArt(format, to_bytes(cover->data)));
            // Setting the item replaces the whole image list: a file with three pictures ends up
            // with this one.
            tag->setItem(atom("covr"), images);
        }
        if (!file.save()) return tags_not_written("the tag library could not save the M4A file");
        return TagWriteReport{};
    });
}
