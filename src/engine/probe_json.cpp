/*
 * Turns ffprobe's JSON into an audio record whose fields are text, whether the JSON held strings
 * or numbers. The text is parsed without exceptions, the streams are searched in order, and the
 * first audio stream alone decides the answer: if one of its fields has an unusable type, no later
 * stream is tried.
 */
#include "engine/probe_json.h"

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// A JSON string unchanged, a number in its decimal form; none for any other type.
std::optional<std::string> value_text(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
    if (value.is_number_float()) return value.dump();
    return std::nullopt;
}

// Null, an empty string and the number zero count as not given, which lets the bit depth fall back
// to the other key.
bool is_given(const json& value) {
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    if (value.is_number()) return value != 0;
    return !value.is_null();
}

}  // namespace

std::optional<AudioInfo> parse_probe_json(std::string_view json_text) {
    // Malformed text yields a discarded value instead of an exception; it is not an object, so the
    // next check turns it away.
    const json document = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object()) return std::nullopt;
    const auto streams = document.find("streams");
    if (streams == document.end() || !streams->is_array()) return std::nullopt;

    for (const json& stream : *streams) {
        if (!stream.is_object()) continue;
        const auto type = stream.find("codec_type");
        if (type == stream.end() || *type != "audio") continue;

        AudioInfo info;
        // A missing key is fine and leaves the field as it was, while a key holding null, a
        // boolean, an array or an object fails the whole record. The number 2 and the string "2"
        // both become "2".
        auto take = [&](const char* key, std::string& field) {
            const auto found = stream.find(key);
            if (found == stream.end()) return true;
            const auto text = value_text(*found);
            if (!text) return false;
            field = *text;
            return true;
        };
        // The raw sample size wins where it is given: with "24" there and 0 in bits_per_sample,
        // the depth is "24".
        const auto raw_bits = stream.find("bits_per_raw_sample");
        const bool use_raw_bits = raw_bits != stream.end() && is_given(*raw_bits);
        const bool ok =
            take("sample_rate", info.sample_rate) && take("channels", info.channels) &&
            take("codec_name", info.codec_name) &&
            take(use_raw_bits ? "bits_per_raw_sample" : "bits_per_sample", info.bit_depth);
        if (!ok) return std::nullopt;
        return info;
    }
    return std::nullopt;
}
