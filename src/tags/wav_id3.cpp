/*
 * Reads a fixed set of text fields and one cover from a WAV file's ID3 tag, and writes a new tag
 * in place of the old one. Both readers open the file afresh and rely on WavFile::whole_tag();
 * when it returns null they give an empty TagSet or no cover. The writer renders the whole tag
 * before it opens the file, so tags too large to store leave the file untouched.
 */
#include "tags/wav_id3.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>

#include <utility>

#include "id3v23_tag.h"
#include "no_throw.h"
#include "readers.h"
#include "taglib_text.h"
#include "track_numbers.h"
#include "wav_file.h"

namespace {

using TagLib::ID3v2::AttachedPictureFrame;
using TagLib::ID3v2::TextIdentificationFrame;

struct FrameField {
    const char* id;
    const char* key;
    const char* total_key;  // set for the "number/total" frames
};

const FrameField frames_in_reading_order[] = {
    {"TIT2", "title", nullptr},           {"TPE1", "artist", nullptr},
    {"TALB", "album", nullptr},           {"TDRC", "date", nullptr},
    {"TCON", "genre", nullptr},           {"TRCK", "tracknumber", "totaltracks"},
    {"TPE2", "albumartist", nullptr},     {"TCOM", "composer", nullptr},
    {"TPOS", "discnumber", "totaldiscs"},
};

// Takes the first value of the first frame with this id: a TPE1 holding "A" and "B" gives "A".
std::optional<std::string> first_text(const TagLib::ID3v2::Tag& tag, const char* id) {
    const auto& frames = tag.frameListMap();
    const auto found = frames.find(id);
    if (found == frames.end() || found->second.isEmpty()) return std::nullopt;
    const auto* frame = dynamic_cast<const TextIdentificationFrame*>(found->second.front());
    if (!frame || frame->fieldList().isEmpty()) return std::nullopt;
    return from_taglib(frame->fieldList().front());
}

}  // namespace

TagSet read_wav_tags(const std::string& path) {
    const WavFile file(path);
    const TagLib::ID3v2::Tag* tag = file.whole_tag();
    TagSet tags;
    if (!tag) return tags;
    for (const FrameField& field : frames_in_reading_order) {
        const std::optional<std::string> text = first_text(*tag, field.id);
        if (!text) continue;
        // A TCON of "17" is kept as "Rock", its ID3v1 genre name; text other than one to three
        // digits stays as it is.
        if (field.total_key)
            set_number_and_total(tags, field.key, field.total_key, *text);
        else
            tags.set(field.key, std::string_view(field.id) == "TCON" ? genre_name(*text) : *text);
    }
    return tags;
}

std::optional<CoverArt> read_wav_cover(const std::string& path) {
    const WavFile file(path);
    const TagLib::ID3v2::Tag* tag = file.whole_tag();
    if (!tag) return std::nullopt;
    // The first picture wins whatever its type, even a back cover stored ahead of the front.
    for (const auto* frame : tag->frameList())
        if (const auto* picture = dynamic_cast<const AttachedPictureFrame*>(frame))
            return CoverArt{from_bytes(picture->picture()), from_taglib(picture->mimeType())};
    return std::nullopt;
}

TagWriteReport write_id3v2_to_wav(const std::string& path, const TagSet& tags,
                                  std::string_view cover, const std::string& mime_type) {
    return report_or_reason([&] {
        TagWriteReport report;
        std::optional<TagLib::ByteVector> tag = render_id3v23_tag(tags, cover, mime_type);
        // When rendering fails with a cover, a second try without it can still save the text, and
        // the report carries the cover's failure; without a cover the first failure is final.
        if (!tag && !cover.empty()) {
            report.cover_failure = picture_too_large_for_id3;
            tag = render_id3v23_tag(tags, {}, mime_type);
        }
        if (!tag) return tags_not_written("the tags are larger than an ID3 tag can hold");
        WavFile file(path);
        if (!file.replace_tag(*tag))
            return tags_not_written("the file cannot be written as RIFF/WAVE");
        return report;
    });
}
