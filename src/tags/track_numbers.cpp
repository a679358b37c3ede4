/*
 * Splits a number text into number and total fields, and recognises the total keys.
 */
#include "track_numbers.h"

void set_number_and_total(TagSet& tags, std::string_view number_key, std::string_view total_key,
                          const std::string& text) {
    const auto slash = text.find('/');
    if (slash == std::string::npos) {
        tags.set(number_key, text);
        return;
    }
    tags.set(number_key, text.substr(0, slash));
    // Without a second slash the count runs past the end and substr stops there; "3/12/x" gives
    // "12".
    const std::string total = text.substr(slash + 1, text.find('/', slash + 1) - slash - 1);
    if (!total.empty()) tags.set(total_key, total);
}

bool is_total_key(std::string_view key) {
    return key == "totaltracks" || key == "totaldiscs";
}
