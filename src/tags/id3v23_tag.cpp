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

ByteVector text_frame(const char* id, const std::string& text) {
    TagLib::ID3v2::TextIdentificationFrame frame(id, String::UTF16);
    frame.setText(to_taglib(text));
    return render_v23_frame(frame);
}

// TagLib keeps a frame's header and property view to its friends. A member pointer named through
// a derived class reaches them on any frame.
struct FrameInternals : TagLib::ID3v2::Frame {
    static Header* header_of(const Frame& frame) { return (frame.*(&FrameInternals::header))(); }
    static TagLib::PropertyMap properties_of(const Frame& frame) {
        return (frame.*(&FrameInternals::asProperties))();
    }
};

}  // namespace

ByteVector render_v23_frame(TagLib::ID3v2::Frame& frame) {
    // Frames are rendered one by one at version 3: TagLib's own downgrade of a whole tag moves
    // TCON and the date frames to the end and writes them in Latin-1.
    FrameInternals::header_of(frame)->setVersion(3);
    return frame.render();
}

TagLib::PropertyMap frame_properties(const TagLib::ID3v2::Frame& frame) {
    return FrameInternals::properties_of(frame);
}

ByteVector date_frames_v23(const std::string& date) {
    ByteVector frames;
    for (const auto& [id, text] : date_frames(date)) frames.append(text_frame(id, text));
    return frames;
}

ByteVector picture_frame_v23(std::string_view data, const std::string& mime_type, int type,
                             const std::string& description) {
    TagLib::ID3v2::AttachedPictureFrame frame;
    frame.setTextEncoding(String::UTF16);
    frame.setMimeType(to_taglib(mime_type));
    frame.setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(type));
    frame.setDescription(to_taglib(description));
    frame.setPicture(to_bytes(data));
    return render_v23_frame(frame);
}

std::optional<ByteVector> id3v23_tag_of(const ByteVector& frames) {
    if (frames.isEmpty()) return ByteVector();
    // The tag size is a 28-bit number; the chunk is rewritten whole on every save, so no padding.
    constexpr std::size_t largest_tag = (1u << 28) - 1;
    if (frames.size() > largest_tag) return std::nullopt;
    TagLib::ID3v2::Header header;
    header.setMajorVersion(3);
    header.setTagSize(frames.size());
    return header.render() + frames;
}
