/*
 * Trims, changes case, reads whole numbers and words messages, each function working on its
 * arguments alone except the one that reads errno. Number parsing relies on trim, and status
 * wording on to_lower.
 */
#include "common/text_util.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <system_error>

std::string trim(const std::string& text) {
    const auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), is_space);
    // For text that is all white space, `begin` is the end of the text and `end` its start, so the
    // comparison below gives an empty string.
    auto end = std::find_if_not(text.rbegin(), text.rend(), is_space).base();
    return begin < end ? std::string(begin, end) : std::string();
}

std::string to_lower(std::string text) {
    // tolower is undefined for negative values, which a plain char above 0x7F can be; hence the
    // cast.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string to_upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::optional<int> parse_whole_number(const std::string& text) {
    const std::string digits = trim(text);
    if (digits.empty()) return std::nullopt;
    const char* first = digits.data();
    // from_chars does not accept a leading plus sign.
    if (*first == '+') ++first;
    const char* end = digits.data() + digits.size();
    int value = 0;
    const auto [stop, error] = std::from_chars(first, end, value);
    // "12a" stops before the end and a number too large for int sets the error, so both give none.
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::string status_words(const std::string& status, const std::string& prefix) {
    std::string text = status.rfind(prefix, 0) == 0 ? status.substr(prefix.size()) : status;
    std::replace(text.begin(), text.end(), '_', ' ');
    return to_lower(text);
}

std::string counted(long long count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string last_system_error() {
    // Call this right after the failed call, as another call in between may change errno.
    return std::error_code(errno, std::generic_category()).message();
}
