#include "cue/sheet_text.h"

#include <memory>
#include <type_traits>

#include <uchardet/uchardet.h>

#include "common/text_encoding.h"

namespace {

using Text = Result<std::string>;

bool starts_with(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

std::string guessed_encoding(std::string_view bytes) {
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(
        uchardet_new(), uchardet_delete);
    std::string guess;
    if (uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) == 0) {
        uchardet_data_end(detector.get());
        guess = uchardet_get_charset(detector.get());
    }
    // uchardet names plain ASCII so, has no guess for some short texts, and on a few lines of
    // GBK may answer UTF-8, which these bytes are not: no guess either.
    return guess.empty() || guess == "ASCII" || guess == "UTF-8" ? "WINDOWS-1252" : guess;
}

}  // namespace

Result<std::string> sheet_text_as_utf8(std::string_view bytes) {
    if (starts_with(bytes, "\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
        if (!is_valid_utf8(bytes)) return Text::failure("the text is not valid UTF-8");
        return std::string(bytes);
    }
    if (starts_with(bytes, "\xFF\xFE")) return convert_to_utf8(bytes.substr(2), "UTF-16LE");
    if (starts_with(bytes, "\xFE\xFF")) return convert_to_utf8(bytes.substr(2), "UTF-16BE");
    if (is_valid_utf8(bytes)) return std::string(bytes);
    return convert_to_utf8(bytes, guessed_encoding(bytes));
}
