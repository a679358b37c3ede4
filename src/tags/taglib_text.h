#pragma once

#include <taglib/tbytevector.h>
#include <taglib/tstring.h>

#include <string>
#include <string_view>

// TagSet values are UTF-8 text; covers are plain bytes.
inline TagLib::String to_taglib(const std::string& text) {
    return TagLib::String(text, TagLib::String::UTF8);
}
inline std::string from_taglib(const TagLib::String& text) {
    return text.to8Bit(true);
}
inline TagLib::ByteVector to_bytes(std::string_view bytes) {
    return TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size()));
}
inline std::string from_bytes(const TagLib::ByteVector& bytes) {
    return std::string(bytes.data(), bytes.size());
}
