#include "wav_file.h"

#include <taglib/id3v1genres.h>
#include <taglib/infotag.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>

#include "common/text_encoding.h"
#include "taglib_text.h"

namespace {

bool is_id3_chunk(const TagLib::ByteVector& name) {
    return name == "id3 " || name == "ID3 ";
}

constexpr std::uint32_t kSizeInDs64 = 0xFFFFFFFF;
// In an RF64 file: the ds64 chunk's RIFF size and data size, 64 bits each.
constexpr long kRf64RiffSize = 20;
constexpr long kRf64DataSize = 28;

}  // namespace

namespace {

// INFO fields hold UTF-8 from some writers and the Windows code page from most Windows programs
// ("Caf\xE9"); TagLib's own reading takes every field for UTF-8 and loses the others' text.
class InfoTextHandler : public TagLib::RIFF::Info::StringHandler {
  public:
    TagLib::String parse(const TagLib::ByteVector& data) const override {
        std::string_view bytes(data.data(), data.size());
        bytes = bytes.substr(0, bytes.find('\0'));
        return TagLib::String(utf8_or_windows_1252(bytes), TagLib::String::UTF8);
    }
};

// The path, once the handler is TagLib's for every INFO chunk it reads: it has to be before the
// base class reads the file.
const char* with_info_text_handler(const std::string& path) {
    static const InfoTextHandler handler;
    static const bool installed = (TagLib::RIFF::Info::Tag::setStringHandler(&handler), true);
    (void)installed;
    return path.c_str();
}

}  // namespace

WavFile::WavFile(const std::string& path) : File(with_info_text_handler(path), false) {
    // TagLib takes any file for a RIFF file, even one that is plain text.
    if (!isValid()) return;
    seek(0);
    const TagLib::ByteVector head = readBlock(12);
    const bool wave = head.size() == 12 && head.mid(8, 4) == "WAVE";
    is_wave_ = wave && head.startsWith("RIFF");
    is_rf64_ = wave && (head.startsWith("RF64") || head.startsWith("BW64"));
    if (const auto layout = is_rf64_ ? rf64_layout() : std::nullopt; layout && layout->id3_chunk)
        rf64_tag_ = std::make_unique<TagLib::ID3v2::Tag>(this, *layout->id3_chunk + 8);
}

WavFile::~WavFile() = default;

std::optional<WavFile::Rf64Layout> WavFile::rf64_layout() {
    seek(12);
    if (readBlock(4) != "ds64") return std::nullopt;
    seek(kRf64DataSize);
    const TagLib::ByteVector data_size = readBlock(8);
    if (data_size.size() != 8) return std::nullopt;
    Rf64Layout layout;
    const long end = length();
    for (long at = 12; at + 8 <= end;) {
        seek(at);
        const TagLib::ByteVector header = readBlock(8);
        const std::uint32_t size32 = header.toUInt(4, false);
        long long size = size32;
        if (header.startsWith("data")) {
            if (size32 == kSizeInDs64) size = data_size.toLongLong(false);
            if (size < 0 || size > end) return std::nullopt;  // cut, or past any file's size
            layout.after_audio = static_cast<long>(at + 8 + size + (size & 1));
        }
        const long next = static_cast<long>(at + 8 + size + (size & 1));
        if (is_id3_chunk(header.mid(0, 4)) && next >= end) layout.id3_chunk = at;
        at = next;
    }
    if (layout.after_audio == 0) return std::nullopt;
    return layout;
}

bool WavFile::replace_rf64_tag(const TagLib::ByteVector& tag) {
    const std::optional<Rf64Layout> layout = rf64_layout();
    // The audio may lack its pad byte, which the chunk after it needs; nothing else may be short.
    if (!layout || layout->after_audio > length() + 1) return false;
    // The chunk goes after everything else, in place of the one written before.
    if (layout->id3_chunk) truncate(*layout->id3_chunk);
    if (!tag.isEmpty()) {
        seek(0, End);
        TagLib::ByteVector chunk;
        if (length() < layout->after_audio) chunk.append('\0');
        chunk.append("id3 ");
        chunk.append(TagLib::ByteVector::fromUInt(tag.size(), false));
        chunk.append(tag);
        if (tag.size() & 1) chunk.append('\0');
        writeBlock(chunk);
    }
    seek(kRf64RiffSize);
    writeBlock(TagLib::ByteVector::fromLongLong(length() - 8, false));
    return true;
}

const TagLib::ID3v2::Tag* WavFile::whole_tag() const {
    if (is_rf64_) return rf64_tag_.get();
    if (!is_wave_ || !hasID3v2Tag()) return nullptr;
    for (unsigned int i = 0; i < chunkCount(); ++i)
        if (is_id3_chunk(chunkName(i)))
            return ID3v2Tag()->header()->completeTagSize() <= chunkDataSize(i) ? ID3v2Tag()
                                                                               : nullptr;
    return nullptr;
}

bool WavFile::replace_tag(const TagLib::ByteVector& tag) {
    if (is_rf64_ && !readOnly()) return replace_rf64_tag(tag);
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
