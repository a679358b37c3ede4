// Every atom TagLib's property map knows, and every "covr" image, of an M4A file.
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/tpropertymap.h>

#include "all_tags_readers.h"
#include "taglib_text.h"
#include "unified_fields.h"

namespace {

using TagLib::MP4::CoverArt;

struct ImageFormat {
    CoverArt::Format format;
    const char* mime_type;
    const char* magic;  // how the image bytes begin
};
// Searched from the top by MIME type, by format and by first bytes, so one row serves both reading
// and writing.
const ImageFormat image_formats[] = {
    {CoverArt::JPEG, "image/jpeg", "\xFF\xD8\xFF"},
    {CoverArt::PNG, "image/png", "\x89PNG"},
    {CoverArt::BMP, "image/bmp", "BM"},
    {CoverArt::GIF, "image/gif", "GIF8"},
};

const char* mime_type_of(CoverArt::Format format) {
    for (const ImageFormat& image : image_formats)
        if (image.format == format) return image.mime_type;
    // An empty type matches no row in format_of, which then goes by the image's bytes.
    return "";
}

// MP4 names only these four formats: by the MIME type, else by the bytes.
std::optional<CoverArt::Format> format_of(const TaggedPicture& picture) {
    // The type must match exactly: "image/jpg" finds no row here and is settled by the bytes
    // below.
    for (const ImageFormat& image : image_formats)
        if (picture.mime_type == image.mime_type) return image.format;
    // With position 0, rfind looks at the start of the data alone, so this is a prefix test that
    // does not search the whole image.
    for (const ImageFormat& image : image_formats)
        if (picture.data.rfind(image.magic, 0) == 0) return image.format;
    return std::nullopt;
}

// The tag belongs to `file` and must not be used after it is gone. Null stands for a file that
// could not be parsed.
TagLib::MP4::Tag* tag_of(TagLib::MP4::File& file) {
    return file.isValid() ? file.tag() : nullptr;
}

TagLib::PropertyMap property_map(const Fields& fields) {
    TagLib::PropertyMap map;
    for (const auto& [key, values] : fields) {
        TagLib::StringList list;
        for (const std::string& value : values) list.append(to_taglib(value));
        // A key that comes twice has its values gathered under one entry, since insert appends to
        // an existing key. A field without values is left out, which makes setProperties remove
        // its atom.
        if (!list.isEmpty()) map.insert(to_taglib(key), list);
    }
    return map;
}

}  // namespace

AllTags read_mp4_all_tags(const std::string& path) {
    // The second argument turns off reading the audio properties, which tags do not need.
    TagLib::MP4::File file(path.c_str(), false);
    const TagLib::MP4::Tag* tag = tag_of(file);
    AllTags all;
    if (!tag) return all;
    for (const auto& [key, values] : tag->properties()) {
        std::vector<std::string> texts;
        for (const TagLib::String& value : values) texts.push_back(from_taglib(value));
        add_field(all.fields, from_taglib(key), texts);
    }
    const TagLib::String covr("covr", TagLib::String::Latin1);
    // An MP4 cover carries neither picture type nor description, so each gets 3, the front cover,
    // and an empty text.
    if (tag->contains(covr))
        for (const CoverArt& image : tag->item(covr).toCoverArtList())
            all.pictures.push_back({from_bytes(image.data()), mime_type_of(image.format()), 3, ""});
    all.fields = with_separate_totals(all.fields);
    return all;
}

TagWriteReport write_mp4_all_tags(const std::string& path, const AllTags& tags) {
    TagLib::MP4::File file(path.c_str(), false);
    TagLib::MP4::Tag* tag = tag_of(file);
    if (!tag) return tags_not_written("the tag library cannot read the M4A file");
    TagWriteReport report;
    // setProperties replaces every atom the property map knows and answers the keys it has no
    // atom for; other atoms stay.
    std::vector<std::string> refused;
    // A refused key does not stop the write: the others are still set and saved, and the refused
    // ones are named in the report.
    for (const auto& [key, values] :
         tag->setProperties(property_map(with_joined_totals(tags.fields))))
        refused.push_back(from_taglib(key));
    report.tags_failure = left_out_fields(refused, "MP4");
    TagLib::MP4::CoverArtList images;
    // A picture of another format is skipped and reported, while the rest are still stored.
    for (const TaggedPicture& picture : tags.pictures) {
        if (const auto format = format_of(picture))
            images.append(CoverArt(*format, to_bytes(picture.data)));
        else
            report.cover_failure = "MP4 holds only JPEG, PNG, BMP and GIF pictures";
    }
    const TagLib::String covr("covr", TagLib::String::Latin1);
    // setItem replaces the whole list of covers, so the file ends up with the images gathered here
    // and no others.
    if (images.isEmpty())
        tag->removeItem(covr);
    else
        tag->setItem(covr, images);
    // Up to this call the changes exist only in memory.
    if (!file.save()) return tags_not_written("the tag library could not save the M4A file");
    return report;
}
