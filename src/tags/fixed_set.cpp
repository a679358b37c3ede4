/*
 * Translates between a container's whole tag record and a small fixed set of text fields, two
 * numbers with totals and one cover. Reading goes from read_record through fixed_set_of, which
 * picks fields in the order of the source's table. Writing goes through fixed_set_write, which
 * applies the target's own rules and yields a TagWrite; write_tags then merges in what that asks
 * to keep. The field tables are shared, so a change to one entry reaches both directions.
 */
#include "tags/fixed_set.h"

#include <span>

#include "common/text_util.h"
#include "container_tags.h"
#include "fixed_set_rules.h"
#include "track_numbers.h"
#include "unified_fields.h"

namespace {

// Ties one field's name in the TagSet to its name in the record. A null total_key marks plain text
// that is copied as it is.
struct FixedField {
    const char* key;        // the TagSet key
    const char* unified;    // the record's key
    const char* total_key;  // set for the "number/total" fields
};

constexpr FixedField title{"title", "TITLE", nullptr};
constexpr FixedField artist{"artist", "ARTIST", nullptr};
constexpr FixedField album{"album", "ALBUM", nullptr};
constexpr FixedField date{"date", "DATE", nullptr};
constexpr FixedField genre{"genre", "GENRE", nullptr};
constexpr FixedField track{"tracknumber", "TRACKNUMBER", "totaltracks"};
constexpr FixedField disc{"discnumber", "DISCNUMBER", "totaldiscs"};
constexpr FixedField album_artist{"albumartist", "ALBUMARTIST", nullptr};
constexpr FixedField composer{"composer", "COMPOSER", nullptr};

// Each container's reading order. FLAC's explicit totals come after their number, so they
// replace a total the number carried.
constexpr FixedField wav_order[] = {title, artist,       album,    date, genre,
                                    track, album_artist, composer, disc};
constexpr FixedField flac_order[] = {title,
                                     artist,
                                     album,
                                     date,
                                     genre,
                                     track,
                                     {"totaltracks", "TOTALTRACKS", nullptr},
                                     disc,
                                     {"totaldiscs", "TOTALDISCS", nullptr},
                                     album_artist,
                                     composer};
constexpr FixedField mp4_order[] = {title,        artist,   album, date, genre,
                                    album_artist, composer, track, disc};
// The order of the ID3 frames written.
constexpr FixedField id3_writing_order[] = {title, artist, album,        date,    genre,
                                            track, disc,   album_artist, composer};

// The span points at tables that live as long as the program, so it may outlast the call. A value
// no case names gives an empty order, and nothing is read.
std::span<const FixedField> reading_order(Container source) {
    switch (source) {
        case Container::wav:
            return wav_order;
        case Container::flac:
            return flac_order;
        case Container::mp4:
            return mp4_order;
    }
    return {};
}

// The first value of the record's first field of `key`; none where that field has no value.
const std::string* first_value(const Fields& fields, const char* key) {
    // Names are compared exactly, which relies on records having upper-case keys. The search ends
    // at the first match, even if a later field of the same key has a value. The pointer leads
    // into `fields` and lasts no longer than it does.
    for (const auto& [name, values] : fields)
        if (name == key) return values.empty() ? nullptr : &values.front();
    return nullptr;
}

TaggedPicture front_cover(const CoverArt& cover, const char* description) {
    return {cover.data, cover.mime_type.empty() ? "image/jpeg" : cover.mime_type, 3, description};
}

// A cover without bytes counts as no cover. The WAV and FLAC writers below depend on it, as they
// always pass a CoverArt, even around empty data.
bool has_cover(const FixedSet& set) {
    return set.cover && !set.cover->data.empty();
}

// ID3: the fields in the frame order, the numbers without their totals, the cover "Cover".
TagWrite id3_write(const FixedSet& set) {
    TagWrite write;
    for (const FixedField& field : id3_writing_order)
        if (const std::string* value = set.tags.get(field.key))
            write.tags.fields.emplace_back(field.unified, std::vector{*value});
    if (has_cover(set)) write.tags.pictures.push_back(front_cover(*set.cover, "Cover"));
    return write;
}

// Vorbis comments: the entries in their order and named as they are, without totals; the
// pictures already there stay.
TagWrite vorbis_write(const FixedSet& set) {
    TagWrite write;
    write.keep.pictures = true;
    // Keys go out in the TagSet's own spelling, such as "albumartist", not as the record's
    // "ALBUMARTIST" that the other two targets use.
    for (const auto& [key, value] : set.tags)
        if (!is_total_key(key)) write.tags.fields.emplace_back(key, std::vector{value});
    if (has_cover(set)) write.tags.pictures.push_back(front_cover(*set.cover, ""));
    return write;
}

// MP4 atoms: the text fields, the numbers only when whole and always with total 0, the cover
// marked PNG or JPEG; every other atom stays, and so does "covr" without a cover.
TagWrite mp4_write(const FixedSet& set) {
    TagWrite write;
    // The writer replaces the record as a whole, so write_tags has to read the file's other fields
    // and put them back.
    write.keep.unnamed_fields = true;
    // A new cover takes the place of all the old ones; without one, the old pictures are carried
    // over.
    write.keep.pictures = !has_cover(set);
    for (const FixedField& field : mp4_order) {
        const std::string* value = set.tags.get(field.key);
        if (!value) continue;
        // A number that does not parse, such as "A3", is left out. The field is then unnamed in
        // this write, so the number already in the file stays.
        if (!field.total_key) {
            write.tags.fields.emplace_back(field.unified, std::vector{*value});
        } else if (const std::optional<int> n = parse_whole_number(*value); n && *n >= 0) {
            write.tags.fields.emplace_back(field.unified, std::vector{std::to_string(*n)});
        }
    }
    if (has_cover(set)) {
        // Anything but PNG is marked JPEG, a missing type included.
        const bool png = set.cover->mime_type == "image/png";
        write.tags.pictures.push_back({set.cover->data, png ? "image/png" : "image/jpeg", 3, ""});
    }
    return write;
}

}  // namespace

FixedSet fixed_set_of(const AllTags& read, Container source) {
    FixedSet set;
    for (const FixedField& field : reading_order(source)) {
        const std::string* value = first_value(read.fields, field.unified);
        if (!value) continue;
        // For a FLAC file with TRACKNUMBER "3/12" and TOTALTRACKS "14", the split gives 3 and 12,
        // and the TOTALTRACKS entry then sets the total to 14.
        if (field.total_key)
            set_number_and_total(set.tags, field.key, field.total_key, *value);
        else
            set.tags.set(field.key, *value);
    }
    // Only the first picture is taken, whatever its type; the others have no place in the set.
    if (!read.pictures.empty()) {
        const TaggedPicture& first = read.pictures.front();
        std::string mime_type = first.mime_type;
        if (source == Container::mp4)
            mime_type = mime_type == "image/png" ? "image/png" : "image/jpeg";
        set.cover = CoverArt{first.data, mime_type};
    }
    return set;
}

// Returns a copy, so the caller may move the record away afterwards, as tags_to_carry's path does.
std::optional<std::string> fixed_album_of(const AllTags& read) {
    const std::string* value = first_value(read.fields, album.unified);
    return value ? std::optional(*value) : std::nullopt;
}

TagWrite fixed_set_write(const FixedSet& set, Container target) {
    switch (target) {
        case Container::wav:
            return id3_write(set);
        case Container::flac:
            return vorbis_write(set);
        case Container::mp4:
            return mp4_write(set);
    }
    return {};
}

namespace {

// A path of no known container gives an empty set without the file being read.
FixedSet read_fixed_set(const std::string& path) {
    const std::optional<Container> source = container_of(path);
    return source ? fixed_set_of(read_record(path), *source) : FixedSet{};
}

}  // namespace

// This and extract_cover_art each read the file's whole record anew, so asking for both reads it
// twice.
TagSet read_metadata(const std::string& path) {
    return read_fixed_set(path).tags;
}

std::optional<CoverArt> extract_cover_art(const std::string& path) {
    return read_fixed_set(path).cover;
}

// The cover's bytes are copied, so the view need only last for the call. Empty bytes mean no
// cover.
TagWriteReport write_id3v2_to_wav(const std::string& path, const TagSet& tags,
                                  std::string_view cover, const std::string& mime_type) {
    return write_tags(
        path, Container::wav,
        fixed_set_write({tags, CoverArt{std::string(cover), mime_type}}, Container::wav));
}

// With an empty cover the file's pictures stay as they are; a given one is added after them.
TagWriteReport write_flac_tags(const std::string& path, const TagSet& tags, std::string_view cover,
                               const std::string& mime_type) {
    return write_tags(
        path, Container::flac,
        fixed_set_write({tags, CoverArt{std::string(cover), mime_type}}, Container::flac));
}

// Without a cover the file's own images stay; with one they are replaced.
TagWriteReport write_mp4_tags(const std::string& path, const TagSet& tags,
                              const std::optional<CoverArt>& cover) {
    return write_tags(path, Container::mp4, fixed_set_write({tags, cover}, Container::mp4));
}
