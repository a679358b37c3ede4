#include "id3v23_tag.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2header.h>
#include <taglib/textidentificationframe.h>

#include <cctype>
#include <utility>
#include <vector>

#include "taglib_text.h"

namespace {

using TagLib::ByteVector;
using TagLib::String;

// The date has no frame of its own in ID3v2.3: it becomes TYER, TDAT and TIME.
const std::pair<const char*, const char*> frames_in_writing_order[] = {
    {"title", "TIT2"},      {"artist", "TPE1"},      {"album", "TALB"},
    {"date", nullptr},      {"genre", "TCON"},       {"tracknumber", "TRCK"},
    {"discnumber", "TPOS"}, {"albumartist", "TPE2"}, {"composer", "TCOM"},
};

bool digits_at(const std::string& text, std::size_t first, std::size_t count) {
    if (text.size() < first + count) return false;
    for (std::size_t i = first; i < first + count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// ID3v2.3 has no recording time frame: an ISO date "YYYY-MM-DDTHH:MM" is spread over the year
// (TYER), day and month (TDAT, DDMM) and hour and minute (TIME, HHMM), as far as it goes.
std::vector<std::pair<const char*, std::string>> date_frames(const std::string& date) {
    std::vector<std::pair<const char*, std::string>> frames;
    if (!digits_at(date, 0, 4)) return frames;
    frames.emplace_back("TYER", date.substr(0, 4));
    const bool has_day = date.size() >= 10 && date[4] == '-' && date[7] == '-' &&
                         digits_at(date, 5, 2) && digits_at(date, 8, 2);
    if (!has_day) return frames;
    frames.emplace_back("TDAT", date.substr(8, 2) + date.substr(5, 2));
    const bool has_time = date.size() >= 16 && (date[10] == 'T' || date[10] == ' ') &&
                          date[13] == ':' && digits_at(date, 11, 2) && digits_at(date, 14, 2);
    if (has_time) frames.emplace_back("TIME", date.substr(11, 2) + date.substr(14, 2));
    return frames;
}

// Frames are rendered one by one at version 3: TagLib's own downgrade of a whole tag moves TCON
// and the date frames to the end and writes them in Latin-1.
template <typename Frame>
class Version3 : public Frame {
  public:
    Version3() { this->header()->setVersion(3); }
    explicit Version3(const char* id) : Frame(id, String::UTF16) { this->header()->setVersion(3); }
};

ByteVector text_frame(const char* id, const std::string& text) {
    Version3<TagLib::ID3v2::TextIdentificationFrame> frame(id);
    frame.setText(to_taglib(text));
    return frame.render();
}

ByteVector cover_frame(std::string_view cover, const std::string& mime_type) {
    Version3<TagLib::ID3v2::AttachedPictureFrame> frame;
    frame.setTextEncoding(String::UTF16);
    frame.setMimeType(to_taglib(mime_type));
    frame.setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame.setDescription("Cover");
    frame.setPicture(to_bytes(cover));
    return frame.render();
}

}  // namespace

std::optional<ByteVector> render_id3v23_tag(const TagSet& tags, std::string_view cover,
                                            const std::string& mime_type) {
    ByteVector frames;
    for (const auto& [key, id] : frames_in_writing_order) {
        const std::string* value = tags.get(key);
        if (!value) continue;
        if (id) {
            frames.append(text_frame(id, *value));
            continue;
        }
        for (const auto& [date_id, text] : date_frames(*value))
            frames.append(text_frame(date_id, text));
    }
    if (!cover.empty()) frames.append(cover_frame(cover, mime_type));
    if (frames.isEmpty()) return ByteVector();
    // The tag size is a 28-bit number; the chunk is rewritten whole on every save, so no padding.
    constexpr std::size_t largest_tag = (1u << 28) - 1;
    if (frames.size() > largest_tag) return std::nullopt;
    TagLib::ID3v2::Header header;
    header.setMajorVersion(3);
    header.setTagSize(frames.size());
    return header.render() + frames;
}
