#include "common/text_encoding.h"

#include <gtest/gtest.h>

namespace {

// Every byte that is not part of a well-formed sequence goes; the sequences stay whole.
TEST(TextEncoding, InvalidUtf8IsDroppedByteByByte) {
    const std::pair<std::string, std::string> cases[] = {
        {"caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x8E\xB5"},
        {"a\xFF"
         "b",
         "ab"},
        {"\xC0\xAF", ""},              // an overlong form
        {"x\xED\xA0\x80y", "xy"},      // a surrogate
        {"\xF5\x80\x80\x80", ""},      // past Unicode's end
        {"\xE2\x86", ""},              // cut short at the end
        {"\xE2\x86z", "z"},            // cut short before another character
        {"\x80\xC3\xA9", "\xC3\xA9"},  // a stray continuation byte
    };
    for (const auto& [bytes, kept] : cases) {
        EXPECT_EQ(drop_invalid_utf8(bytes), kept) << bytes;
        EXPECT_EQ(is_valid_utf8(bytes), bytes == kept) << bytes;
    }
}

}  // namespace
