#include "wav_file.h"

#include <taglib/id3v1genres.h>
#include <taglib/infotag.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/riff_chunks.h"
#include "common/text_encoding.h"
#include "taglib_text.h"

namespace {

// A TagLib::ByteVector or a std::string.
template <typename Name>
bool is_id3_chunk(const Name& name) {
    return name == "id3 " || name == "ID3 ";
}

std::span<const unsigned char> bytes_of(const TagLib::ByteVector& bytes) {
    return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

// In an RF64 file: the ds64 chunk's body, which begins with its RIFF size (64 bits).
constexpr long kRf64RiffSize = 20;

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
    const std::optional<RiffForm> form = riff_wave_form(bytes_of(head));
    is_wave_ = form == RiffForm::riff;
    is_rf64_ = form == RiffForm::wide;
    if (const auto layout = is_rf64_ ? rf64_layout() : std::nullopt; layout && layout->id3_chunk)
        rf64_tag_ = std::make_unique<TagLib::ID3v2::Tag>(this, *layout->id3_chunk + 8);
}

WavFile::~WavFile() = default;

std::optional<WavFile::Rf64Layout> WavFile::rf64_layout() {
    seek(12);
    if (readBlock(4) != "ds64") return std::nullopt;
    seek(kRf64RiffSize);
    const TagLib::ByteVector sizes = readBlock(16);
    if (sizes.size() != 16) return std::nullopt;
    const std::optional<long long> data_size = ds64_data_size(bytes_of(sizes).first<16>());
    const RiffReader read_at = [this](long long offset, std::span<unsigned char> into) {
        seek(static_cast<long>(offset));
        const TagLib::ByteVector bytes = readBlock(static_cast<unsigned long>(into.size()));
        if (bytes.size() != into.size()) return false;
        std::copy(bytes.begin(), bytes.end(), into.begin());
        return true;
    };
    Rf64Layout layout;
    bool whole = true;
    const long end = length();
    walk_riff_chunks(end, read_at, [&](const RiffChunk& chunk) -> std::optional<long long> {
        long long size = chunk.size;
        if (chunk.id == "data") {
            if (chunk.size == kRiffSizeNotSet) size = data_size.value_or(-1);
            // Cut, or past any file's size.
            if (size < 0 || size > end) {
                whole = false;
                return std::nullopt;
            }
            layout.after_audio = static_cast<long>(riff_chunk_end(chunk, size));
        }
        if (is_id3_chunk(chunk.id) && riff_chunk_end(chunk, size) >= end)
            layout.id3_chunk = static_cast<long>(chunk.at);
        return size;
    });
    if (!whole || layout.after_audio == 0) return std::nullopt;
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
