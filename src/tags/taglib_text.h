/*
 * Copies text, bytes and value lists between the standard types and TagLib's, with text as UTF-8
 * on the standard side.
 */
#pragma once

#include <taglib/tbytevector.h>
#include <taglib/tstring.h>
#include <taglib/tstringlist.h>

#include <string>
#include <string_view>
#include <vector>

// TagSet values are UTF-8 text; covers are plain bytes.
inline TagLib::String to_taglib(const std::string& text) {
    return TagLib::String(text, TagLib::String::UTF8);
}
inline std::string from_taglib(const TagLib::String& text) {
    // The true asks for UTF-8; without it TagLib answers Latin-1, which cannot hold every
    // character.
    return text.to8Bit(true);
}
inline TagLib::ByteVector to_bytes(std::string_view bytes) {
    // The length is passed along because image data may hold zero bytes, where a plain C string
    // would end.
    return TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size()));
}
inline std::string from_bytes(const TagLib::ByteVector& bytes) {
    return std::string(bytes.data(), bytes.size());
}
inline TagLib::StringList to_string_list(const std::vector<std::string>& values) {
    TagLib::StringList list;
    for (const std::string& value : values) list.append(to_taglib(value));
    return list;
}
inline std::vector<std::string> from_string_list(const TagLib::StringList& list) {
    std::vector<std::string> values;
    for (const TagLib::String& value : list) values.push_back(from_taglib(value));
    return values;
}
