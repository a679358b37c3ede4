/*
 * Formats gains and peaks as text and edits the loudness fields of a record in memory. Both
 * editing functions remove fields by key prefix through one shared helper, and setting a gain then
 * appends the new pair at the end.
 */
#include "tags/gain_fields.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "common/text_util.h"

namespace {

std::string fixed(const char* format, double value) {
    // Longer text would be cut to 63 characters. With "%.2f dB", -5.654 becomes "-5.65 dB".
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Only the key is upper-cased, so the prefix must already be in upper case.
bool starts_with_upper(const std::string& key, std::string_view prefix) {
    return to_upper(key).starts_with(prefix);
}

template <typename Predicate>
void drop_fields(AllTags& tags, Predicate&& matches) {
    std::erase_if(tags.fields, [&](const auto& field) { return matches(field.first); });
}

}  // namespace

std::string gain_text(double gain_db) {
    return fixed("%.2f dB", gain_db);
}

std::string peak_text(double peak) {
    return fixed("%.6f", peak);
}

void set_gain_fields(AllTags& tags, GainScope scope, double gain_db, double peak) {
    const std::string prefix =
        scope == GainScope::track ? "REPLAYGAIN_TRACK_" : "REPLAYGAIN_ALBUM_";
    // Must run before the appends, or it would remove the new fields too.
    drop_fields(tags, [&](const std::string& key) { return starts_with_upper(key, prefix); });
    tags.fields.emplace_back(prefix + "GAIN", std::vector{gain_text(gain_db)});
    tags.fields.emplace_back(prefix + "PEAK", std::vector{peak_text(peak)});
}

void drop_gain_fields(AllTags& tags, GainFields fields) {
    const bool r128 = fields == GainFields::replaygain_and_r128;
    drop_fields(tags, [&](const std::string& key) {
        return starts_with_upper(key, "REPLAYGAIN_") || (r128 && starts_with_upper(key, "R128_"));
    });
}
