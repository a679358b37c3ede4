#include "tags/wav_id3.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "id3v23_tag.h"
#include "no_throw.h"
#include "readers.h"
#include "taglib_text.h"
#include "track_numbers.h"

namespace {

using TagLib::ID3v2::AttachedPictureFrame;
using TagLib::ID3v2::TextIdentificationFrame;

bool is_id3_chunk(const TagLib::ByteVector& name) {
    return name == "id3 " || name == "ID3 ";
}

// A WAV file seen through TagLib, with the chunk access its RIFF layer keeps to itself.
class WavFile : public TagLib::RIFF::WAV::File {
  public:
    explicit WavFile(const std::string& path) : File(path.c_str(), false) {
        // TagLib takes any file for a RIFF file, even one that is plain text.
        if (!isValid()) return;
        seek(0);
        const TagLib::ByteVector head = readBlock(12);
        is_wave_ = head.size() == 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE";
    }

    // The ID3 tag TagLib read (from the first ID3 chunk), or null when there is none or it does
    // not fit in its chunk: TagLib reads the size the tag declares, past a short chunk's end, and
    // would parse whatever follows as frames.
    const TagLib::ID3v2::Tag* whole_tag() const {
        if (!is_wave_ || !hasID3v2Tag()) return nullptr;
        for (unsigned int i = 0; i < chunkCount(); ++i)
            if (is_id3_chunk(chunkName(i)))
                return ID3v2Tag()->header()->completeTagSize() <= chunkDataSize(i) ? ID3v2Tag()
                                                                                   : nullptr;
        return nullptr;
    }

    // Removes every ID3 chunk, in either letter case, and stores the tag (when not empty) under
    // "id3 ", the form every common reader recognises.
    bool replace_tag(const TagLib::ByteVector& tag) {
        if (!is_wave_ || readOnly()) return false;
        for (unsigned int i = chunkCount(); i-- > 0;)
            if (is_id3_chunk(chunkName(i))) removeChunk(i);
        if (!tag.isEmpty()) setChunkData("id3 ", tag);
        return true;
    }

  private:
    bool is_wave_ = false;
};

// Older ID3 tags name a genre by its ID3v1 number ("(17)", which TagLib reads as "17").
std::string genre_name(const std::string& text) {
    const bool is_number =
        !text.empty() && text.size() <= 3 &&
        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
    if (!is_number) return text;
    const TagLib::String name = TagLib::ID3v1::genre(std::stoi(text));
    return name.isEmpty() ? text : from_taglib(name);
}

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
        if (!tag && !cover.empty()) {
            report.cover_failure = "the picture is larger than an ID3 tag can hold (256 MiB)";
            tag = render_id3v23_tag(tags, {}, mime_type);
        }
        if (!tag) return tags_not_written("the tags are larger than an ID3 tag can hold");
        WavFile file(path);
        if (!file.replace_tag(*tag))
            return tags_not_written("the file cannot be written as RIFF/WAVE");
        return report;
    });
}
