#include "wav_file.h"

#include <taglib/id3v1genres.h>

#include <algorithm>
#include <cctype>

#include "taglib_text.h"

namespace {

bool is_id3_chunk(const TagLib::ByteVector& name) {
    return name == "id3 " || name == "ID3 ";
}

}  // namespace

WavFile::WavFile(const std::string& path) : File(path.c_str(), false) {
    // TagLib takes any file for a RIFF file, even one that is plain text.
    if (!isValid()) return;
    seek(0);
    const TagLib::ByteVector head = readBlock(12);
    is_wave_ = head.size() == 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE";
}

const TagLib::ID3v2::Tag* WavFile::whole_tag() const {
    if (!is_wave_ || !hasID3v2Tag()) return nullptr;
    for (unsigned int i = 0; i < chunkCount(); ++i)
        if (is_id3_chunk(chunkName(i)))
            return ID3v2Tag()->header()->completeTagSize() <= chunkDataSize(i) ? ID3v2Tag()
                                                                               : nullptr;
    return nullptr;
}

bool WavFile::replace_tag(const TagLib::ByteVector& tag) {
    if (!is_wave_ || readOnly()) return false;
    for (unsigned int i = chunkCount(); i-- > 0;)
        if (is_id3_chunk(chunkName(i))) removeChunk(i);
    if (!tag.isEmpty()) setChunkData("id3 ", tag);
    return true;
}

std::string genre_name(const std::string& text) {
    const bool is_number =
        !text.empty() && text.size() <= 3 &&
        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
    if (!is_number) return text;
    const TagLib::String name = TagLib::ID3v1::genre(std::stoi(text));
    return name.isEmpty() ? text : from_taglib(name);
}
