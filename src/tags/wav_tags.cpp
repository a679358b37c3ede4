// The one reader and writer of a WAV file's ID3 tag: every field and picture, as ID3v2.3.
#include <taglib/attachedpictureframe.h>
#include <taglib/infotag.h>
#include <taglib/textidentificationframe.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

#include "container_tags.h"
#include "id3v23_tag.h"
#include "taglib_text.h"
#include "unified_fields.h"
#include "wav_file.h"

namespace {

using TagLib::ByteVector;

// Frames ID3v2.4 brought, which TagLib would drop from a version 3 tag. The sort frames stay:
// they are the iTunes frames that readers of version 3 tags look for, beside TSO2 and TSOC.
bool is_missing_from_v23(const ByteVector& id) {
    static const std::set<std::string> frames{"TDEN", "TDOR", "TDRL", "TDTG", "TIPL",
                                              "TMCL", "TMOO", "TPRO", "TSST"};
    return frames.count(from_bytes(id)) != 0;
}

// TagLib 1.13 names these TXXX frames in capitals; other taggers and readers that match the
// name exactly use the same names TagLib gives the MP4 atoms.
const std::pair<const char*, const char*> txxx_names[] = {
    {"MUSICBRAINZ_ALBUMID", "MusicBrainz Album Id"},
    {"MUSICBRAINZ_ARTISTID", "MusicBrainz Artist Id"},
    {"MUSICBRAINZ_ALBUMARTISTID", "MusicBrainz Album Artist Id"},
    {"MUSICBRAINZ_RELEASEGROUPID", "MusicBrainz Release Group Id"},
    {"MUSICBRAINZ_RELEASETRACKID", "MusicBrainz Release Track Id"},
    {"MUSICBRAINZ_WORKID", "MusicBrainz Work Id"},
    {"RELEASECOUNTRY", "MusicBrainz Album Release Country"},
    {"RELEASESTATUS", "MusicBrainz Album Status"},
    {"RELEASETYPE", "MusicBrainz Album Type"},
    {"ACOUSTID_ID", "Acoustid Id"},
    {"ACOUSTID_FINGERPRINT", "Acoustid Fingerprint"},
    {"MUSICIP_PUID", "MusicIP PUID"},
};

void use_common_txxx_name(TagLib::ID3v2::Frame& frame, const std::string& key) {
    auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(&frame);
    if (!text) return;
    for (const auto& [known_key, name] : txxx_names)
        if (key == known_key) text->setDescription(name);
}

// The frames TagLib's property map makes of one field, rendered for version 3. Only the first
// date fits the date frames; a field without a frame of its own becomes a TXXX named by its key.
ByteVector field_frames(const std::string& key, const std::vector<std::string>& values) {
    const std::unique_ptr<TagLib::ID3v2::Frame> frame(
        TagLib::ID3v2::Frame::createTextualFrame(to_taglib(key), to_string_list(values)));
    if (!frame) return {};
    if (frame->frameID() == "TDRC") return date_frames_v23(values.front());
    if (!is_missing_from_v23(frame->frameID())) {
        use_common_txxx_name(*frame, key);
        return render_v23_frame(*frame);
    }
    TagLib::ID3v2::UserTextIdentificationFrame text(TagLib::String::UTF16);
    text.setDescription(to_taglib(key));
    text.setText(to_string_list(values));
    return render_v23_frame(text);
}

// ID3 allows one picture per description: a description already taken gets " (2)", " (3)", ...
std::string unique_description(const std::string& wanted, std::set<std::string>& taken) {
    std::string description = wanted;
    for (int n = 2; !taken.insert(description).second; ++n)
        description = (wanted.empty() ? "" : wanted + " ") + "(" + std::to_string(n) + ")";
    return description;
}

// A WAV without an ID3 tag: the LIST/INFO chunk most recorders and FFmpeg write. Its fields are
// read as stored (TagLib's own map keeps only the year of a date); ITRK, the track number proper,
// comes before IPRT, the part.
AllTags read_info_chunk(WavFile& file) {
    static const std::pair<const char*, const char*> info_fields[] = {
        {"INAM", "TITLE"}, {"IART", "ARTIST"},      {"IPRD", "ALBUM"},       {"ICRD", "DATE"},
        {"IGNR", "GENRE"}, {"ITRK", "TRACKNUMBER"}, {"IPRT", "TRACKNUMBER"}, {"ICMT", "COMMENT"}};
    AllTags all;
    if (!file.hasInfoTag()) return all;
    const TagLib::RIFF::Info::Tag* info = file.InfoTag();
    for (const auto& [id, key] : info_fields) {
        const std::string text = from_taglib(info->fieldText(id));
        const std::string name = key;
        const bool taken = std::any_of(all.fields.begin(), all.fields.end(),
                                       [&](const auto& field) { return field.first == name; });
        if (!text.empty() && !taken) add_field(all.fields, name, {text});
    }
    return all;
}

}  // namespace

AllTags read_wav_record(const std::string& path) {
    WavFile file(path);
    const TagLib::ID3v2::Tag* tag = file.whole_tag();
    AllTags all;
    if (!tag) return file.is_wave() ? read_info_chunk(file) : all;
    for (const TagLib::ID3v2::Frame* frame : tag->frameList()) {
        if (const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame)) {
            all.pictures.push_back({from_bytes(picture->picture()),
                                    from_taglib(picture->mimeType()), picture->type(),
                                    from_taglib(picture->description())});
            continue;
        }
        // The date as stored, in ISO 8601 ("2021-03-04T05:06"): TagLib's property map puts a
        // space for the "T".
        const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame);
        if (text && frame->frameID() == "TDRC") {
            add_field(all.fields, "DATE", from_string_list(text->fieldList()));
            continue;
        }
        // Frame by frame, so the fields come in the tag's order.
        for (const auto& [key, values] : frame_properties(*frame))
            add_field(all.fields, from_taglib(key), from_string_list(values));
    }
    for (auto& [key, values] : all.fields)
        if (key == "GENRE")
            for (std::string& value : values) value = genre_name(value);
    return all;
}

TagWriteReport write_wav_record(const std::string& path, const AllTags& tags) {
    ByteVector frames;
    std::optional<std::string> yearless_date;
    for (const auto& [key, values] : with_joined_totals(tags.fields)) {
        if (values.empty()) continue;
        const ByteVector rendered = field_frames(key, values);
        // ID3v2.3's date frames begin with the year: a date without one is lost, and said so.
        if (key == "DATE" && rendered.isEmpty()) yearless_date = values.front();
        frames.append(rendered);
    }
    if (!id3v23_tag_of(frames))
        return tags_not_written("the tags are larger than an ID3 tag can hold");
    TagWriteReport report;
    if (yearless_date)
        report.tags_failure = "DATE \"" + *yearless_date + "\" has no year ID3v2.3 can store";
    std::set<std::string> descriptions;
    for (const TaggedPicture& picture : tags.pictures) {
        ByteVector with_picture = frames;
        with_picture.append(
            picture_frame_v23(picture.data, picture.mime_type, picture.type,
                              unique_description(picture.description, descriptions)));
        if (id3v23_tag_of(with_picture))
            frames = with_picture;
        else
            report.cover_failure = picture_too_large_for_id3;
    }
    WavFile file(path);
    if (file.isValid() && file.readOnly())
        return tags_not_written("the file cannot be opened for writing");
    if (!file.replace_tag(*id3v23_tag_of(frames)))
        return tags_not_written("the file cannot be written as RIFF/WAVE");
    return report;
}
