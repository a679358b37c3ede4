/*
 * Reads a fixed set of text fields and the first picture of a FLAC file through TagLib, and writes
 * such a set back through libFLAC. Both readers first have read_chain check the file and answer
 * empty when it fails. The text reader walks a table, and the order of its rows sets the order in
 * which fields enter the TagSet. The writer opens the chain, builds the comment and picture
 * blocks, and only then hands them to write_chain.
 */
#include "tags/flac_vorbis.h"

#include <taglib/flacfile.h>
#include <taglib/xiphcomment.h>

#include <vector>

#include "common/text_util.h"
#include "flac_chain.h"
#include "no_throw.h"
#include "readers.h"
#include "taglib_text.h"
#include "track_numbers.h"

namespace {

// The name is the lower-case TagSet key; it is upper-cased only to look it up in TagLib's map.
struct CommentField {
    const char* name;
    const char* total_key;  // set for the "number/total" fields
};

// An explicit total comes after its number field, so it replaces a total the number carried.
const CommentField fields_in_reading_order[] = {
    {"title", nullptr},       {"artist", nullptr},          {"album", nullptr},
    {"date", nullptr},        {"genre", nullptr},           {"tracknumber", "totaltracks"},
    {"totaltracks", nullptr}, {"discnumber", "totaldiscs"}, {"totaldiscs", nullptr},
    {"albumartist", nullptr}, {"composer", nullptr},
};

// The fixed set writes no totals into FLAC comments.
VorbisComments comments_without_totals(const TagSet& tags) {
    VorbisComments comments;
    for (const auto& [key, value] : tags)
        if (!is_total_key(key)) comments.emplace_back(key, value);
    return comments;
}

}  // namespace

TagSet read_flac_tags(const std::string& path) {
    // TagLib skips blocks it cannot parse and would answer what it read before them.
    if (!read_chain(path)) return {};
    // False skips the audio properties, which aren't needed here. The comment and its field map
    // belong to this object, so it must stay alive while they are read.
    TagLib::FLAC::File file(path.c_str(), false);
    const TagLib::Ogg::XiphComment* comment = file.isValid() ? file.xiphComment() : nullptr;
    TagSet tags;
    if (!comment) return tags;
    // TagLib keeps field names in upper case.
    const TagLib::Ogg::FieldListMap& fields = comment->fieldListMap();
    for (const CommentField& field : fields_in_reading_order) {
        const auto found = fields.find(to_upper(field.name));
        // The empty check also guards the call to front() below.
        if (found == fields.end() || found->second.isEmpty()) continue;
        // Only the first value is kept: a file with two ARTIST comments gives the first artist.
        const std::string value = from_taglib(found->second.front());
        if (field.total_key)
            set_number_and_total(tags, field.name, field.total_key, value);
        else
            tags.set(field.name, value);
    }
    return tags;
}

std::optional<CoverArt> read_flac_cover(const std::string& path) {
    if (!read_chain(path)) return std::nullopt;
    TagLib::FLAC::File file(path.c_str(), false);
    if (!file.isValid() || file.pictureList().isEmpty()) return std::nullopt;
    // The picture belongs to the file object, so its bytes and type are copied into the answer
    // before that object goes.
    const TagLib::FLAC::Picture* picture = file.pictureList().front();
    return CoverArt{from_bytes(picture->data()), from_taglib(picture->mimeType())};
}

TagWriteReport write_flac_tags(const std::string& path, const TagSet& tags, std::string_view cover,
                               const std::string& mime_type) {
    return report_or_reason([&] {
        Result<EditableChain> opened = open_chain(path);
        if (!opened.ok()) return tags_not_written(opened.reason());
        EditableChain chain = opened.take();
        FlacBlock comments = comment_block(comments_without_totals(tags));
        // One value that cannot be stored stops the whole write here, before write_chain is
        // reached, whereas write_flac_record drops such values one by one.
        if (!comments) return tags_not_written("a tag cannot be stored as a Vorbis comment");
        TagWriteReport report;
        std::vector<FlacBlock> pictures;
        // With no cover, the picture list stays empty. A cover that cannot be stored is only noted
        // in the report, and the text fields are still written.
        if (!cover.empty()) {
            Result<FlacBlock> picture =
                picture_block(FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER, mime_type, "", cover);
            if (picture.ok())
                pictures.push_back(picture.take());
            else
                report.cover_failure = picture.reason();
        }
        if (const auto problem =
                write_chain(chain, std::move(comments), std::move(pictures), OldPictures::keep))
            return tags_not_written(*problem);
        return report;
    });
}
