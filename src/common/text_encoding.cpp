/*
 * Checks, filters and converts text so that its callers end up with UTF-8. One decoder of single
 * sequences serves both the check and the filter, so they agree on what is well formed. Conversion
 * from a named encoding goes through iconv, in pieces of one fixed buffer. The last function joins
 * the two: it keeps text that passes the check and converts only what fails it.
 */
#include "common/text_encoding.h"

#include <cerrno>
#include <cstdint>

#include <iconv.h>

namespace {

// The length of the well-formed UTF-8 sequence that begins at `at`; 0 where none does (a stray
// continuation byte, a sequence cut short, an overlong form, a surrogate, a code point past
// Unicode's end).
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t more = 0;
    std::uint32_t code = lead;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII; this is why
    // two-byte sequences need no range check below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        code = lead & 0x07;
    } else if (lead >= 0x80) {
        return 0;
    }
    // ASCII passes with `more` at 0, since at least the lead byte is left. A two-byte lead as the
    // last byte fails with 1 >= 1, so the loop cannot read past the end.
    if (more >= bytes.size() - at) return 0;
    for (std::size_t k = 1; k <= more; ++k) {
        const auto next = static_cast<unsigned char>(bytes[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, ED A0 80 to the
    // surrogate D800, and F4 90 80 80 to 110000, past the end of Unicode.
    if ((more == 2 && code < 0x800) || (more == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return more + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = utf8_sequence_length(bytes, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string drop_invalid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = utf8_sequence_length(bytes, i);
        if (length == 0) {
            // Only one byte is skipped, so a good sequence right after a broken lead byte is still
            // found.
            ++i;
            continue;
        }
        out.append(bytes.substr(i, length));
        i += length;
    }
    return out;
}

Result<std::string> convert_to_utf8(std::string_view bytes, const std::string& encoding) {
    const iconv_t converter = iconv_open("UTF-8", encoding.c_str());
    // iconv_open answers (iconv_t)-1 for an encoding it does not know.
    if (reinterpret_cast<std::intptr_t>(converter) == -1)
        return Result<std::string>::failure("the encoding " + encoding + " cannot be converted");
    std::string out;
    std::string buffer(4096, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t left = bytes.size();
    // 5000 ASCII bytes take three rounds: 4096 bytes out with E2BIG, the other 904, then a flush
    // that writes nothing and ends the loop.
    for (;;) {
        char* to = buffer.data();
        std::size_t room = buffer.size();
        // iconv moves `in` and `left` on itself, so the next round resumes where this one stopped.
        // Once the input is used up, the call with null input writes out whatever the converter
        // still holds.
        const std::size_t done = left ? iconv(converter, &in, &left, &to, &room)
                                      : iconv(converter, nullptr, nullptr, &to, &room);
        out.append(buffer.data(), buffer.size() - room);
        // E2BIG only means that the buffer is full, and the next round empties it. Other errors, a
        // sequence cut short at the end among them, fail the whole text.
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            iconv_close(converter);
            return Result<std::string>::failure("the text is not valid " + encoding);
        }
        if (done != static_cast<std::size_t>(-1) && left == 0 && room == buffer.size()) break;
    }
    iconv_close(converter);
    return out;
}

std::string utf8_or_windows_1252(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    Result<std::string> text = convert_to_utf8(bytes, "WINDOWS-1252");
    if (text.ok()) return text.take();
    // This converts the whole text again, not only the byte that failed. Latin-1 gives every byte
    // the code point of the same number, so 0x81 becomes U+0081.
    text = convert_to_utf8(bytes, "ISO-8859-1");
    return text.ok() ? text.take() : std::string();
}
