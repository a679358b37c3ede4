// The one reader and writer of an M4A file's tags: every atom TagLib's property map knows, the
// iTunes freeform atoms, and every "covr" image.
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/tpropertymap.h>

#include <mutex>

#include "common/text_util.h"
#include "container_tags.h"
#include "mp4_free_room.h"
#include "taglib_text.h"
#include "unified_fields.h"

namespace {

using TagLib::MP4::CoverArt;

struct ImageFormat {
    CoverArt::Format format;
    const char* mime_type;
    const char* magic;  // how the image bytes begin
};
const ImageFormat image_formats[] = {
    {CoverArt::JPEG, "image/jpeg", "\xFF\xD8\xFF"},
    {CoverArt::PNG, "image/png", "\x89PNG"},
    {CoverArt::BMP, "image/bmp", "BM"},
    {CoverArt::GIF, "image/gif", "GIF8"},
};

const char* mime_type_of(CoverArt::Format format) {
    for (const ImageFormat& image : image_formats)
        if (image.format == format) return image.mime_type;
    return "";
}

// MP4 names only these four formats: by the MIME type, else by the bytes.
std::optional<CoverArt::Format> format_of(const TaggedPicture& picture) {
    for (const ImageFormat& image : image_formats)
        if (picture.mime_type == image.mime_type) return image.format;
    for (const ImageFormat& image : image_formats)
        if (picture.data.rfind(image.magic, 0) == 0) return image.format;
    return std::nullopt;
}

// Keys TagLib 1.13 has no atom for go into iTunes freeform atoms, named by the key or, where
// other taggers settled on a name, by that name.
const std::string freeform_prefix = "----:com.apple.iTunes:";
const std::pair<const char*, const char*> freeform_names[] = {
    {"ACOUSTID_ID", "Acoustid Id"},
    {"ACOUSTID_FINGERPRINT", "Acoustid Fingerprint"},
    {"MUSICIP_PUID", "MusicIP PUID"},
    // ReplayGain's atoms are lower case where players look for them.
    {"REPLAYGAIN_TRACK_GAIN", "replaygain_track_gain"},
    {"REPLAYGAIN_TRACK_PEAK", "replaygain_track_peak"},
    {"REPLAYGAIN_ALBUM_GAIN", "replaygain_album_gain"},
    {"REPLAYGAIN_ALBUM_PEAK", "replaygain_album_peak"},
};

TagLib::String freeform_atom(const std::string& key) {
    std::string name = key;
    for (const auto& [known_key, known_name] : freeform_names)
        if (key == known_key) name = known_name;
    return to_taglib(freeform_prefix + name);
}

// The key of a freeform atom TagLib's property map left out; none for atoms that are no tag
// field (iTunes's own "iTunSMPB", "iTunNORM", ...) or are no freeform atom at all.
std::optional<std::string> freeform_key(const TagLib::String& atom) {
    const std::string text = from_taglib(atom);
    if (text.rfind(freeform_prefix, 0) != 0) return std::nullopt;
    const std::string name = text.substr(freeform_prefix.size());
    if (name.empty() || name.rfind("iTun", 0) == 0) return std::nullopt;
    for (const auto& [known_key, known_name] : freeform_names)
        if (to_upper(name) == to_upper(known_name)) return known_key;
    return to_upper(name);
}

TagLib::MP4::Tag* tag_of(TagLib::MP4::File& file) {
    return file.isValid() ? file.tag() : nullptr;
}

// "trkn" and "disk" hold whole numbers: "5/10" and " 5 " are stored, "A1" has no atom (TagLib
// would store it as 0).
std::optional<std::string> number_pair(const std::string& text) {
    const auto slash = text.find('/');
    const std::optional<int> number = parse_whole_number(text.substr(0, slash));
    if (!number || *number < 0) return std::nullopt;
    const std::optional<int> total =
        slash == std::string::npos ? std::nullopt : parse_whole_number(text.substr(slash + 1));
    std::string pair = std::to_string(*number);
    if (total && *total > 0) pair.append("/").append(std::to_string(*total));
    return pair;
}

// TagLib 1.13's MP4 setProperties fills a table of its own, shared by the whole process, on its
// first call, without a lock: a batch's first M4A outputs, tagged on several workers at once,
// filled it together and corrupted it. Every call goes through here, one at a time.
TagLib::PropertyMap set_properties(TagLib::MP4::Tag& tag, const TagLib::PropertyMap& properties) {
    static std::mutex one_at_a_time;
    const std::lock_guard lock(one_at_a_time);
    return tag.setProperties(properties);
}

TagLib::PropertyMap property_map(const Fields& fields) {
    TagLib::PropertyMap map;
    for (const auto& [key, values] : fields) {
        if (values.empty()) continue;
        if (key != "TRACKNUMBER" && key != "DISCNUMBER") {
            map.insert(to_taglib(key), to_string_list(values));
        } else if (const auto pair = number_pair(values.front())) {
            map.insert(to_taglib(key), to_taglib(*pair));
        }
    }
    return map;
}

}  // namespace

AllTags read_mp4_record(const std::string& path) {
    TagLib::MP4::File file(path.c_str(), false);
    const TagLib::MP4::Tag* tag = tag_of(file);
    AllTags all;
    if (!tag) return all;
    const TagLib::PropertyMap properties = tag->properties();
    for (const auto& [key, values] : properties)
        add_field(all.fields, from_taglib(key), from_string_list(values));
    for (const TagLib::String& atom : properties.unsupportedData())
        if (const auto key = freeform_key(atom))
            add_field(all.fields, *key, from_string_list(tag->item(atom).toStringList()));
    const TagLib::String covr("covr", TagLib::String::Latin1);
    if (tag->contains(covr))
        for (const CoverArt& image : tag->item(covr).toCoverArtList())
            all.pictures.push_back({from_bytes(image.data()), mime_type_of(image.format()), 3, ""});
    return all;
}

TagWriteReport write_mp4_record(const std::string& path, const AllTags& tags) {
    free_room_after_tag_list(path);
    TagLib::MP4::File file(path.c_str(), false);
    TagLib::MP4::Tag* tag = tag_of(file);
    if (!tag) return tags_not_written("the tag library cannot read the M4A file");
    if (file.readOnly()) return tags_not_written("the file cannot be opened for writing");
    TagWriteReport report;
    const TagLib::StringList old_atoms = tag->properties().unsupportedData();
    for (const TagLib::String& atom : old_atoms)
        if (freeform_key(atom)) tag->removeItem(atom);
    // setProperties replaces every atom the property map knows and answers the keys it has no
    // atom for; other atoms stay. TagLib cuts a freeform atom's name at every ":", so a key
    // holding one ("PERFORMER:GUITAR") has no place.
    std::vector<std::string> refused;
    for (const auto& [key, values] :
         set_properties(*tag, property_map(with_joined_totals(tags.fields)))) {
        if (key.find(":") == -1)
            tag->setItem(freeform_atom(from_taglib(key)), values);
        else
            refused.push_back(from_taglib(key));
    }
    report.tags_failure = left_out_fields(refused, "MP4");
    TagLib::MP4::CoverArtList images;
    for (const TaggedPicture& picture : tags.pictures) {
        if (const auto format = format_of(picture))
            images.append(CoverArt(*format, to_bytes(picture.data)));
        else
            report.cover_failure = "MP4 holds only JPEG, PNG, BMP and GIF pictures";
    }
    const TagLib::String covr("covr", TagLib::String::Latin1);
    if (images.isEmpty())
        tag->removeItem(covr);
    else
        tag->setItem(covr, images);
    if (!file.save()) return tags_not_written("the tag library could not save the M4A file");
    return report;
}
