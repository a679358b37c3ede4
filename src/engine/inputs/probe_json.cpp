/*
 * Turns ffprobe's JSON text into the record for the first audio stream. The text is parsed without
 * exceptions, the streams are searched in order, and the found values are copied as text over the
 * record's defaults. A missing key leaves its default standing, while a value of an unusable type
 * empties the whole answer. The length is worked out last because it needs the sample rate already
 * taken.
 */
#include "inputs/probe_json.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace {

using nlohmann::json;

// A JSON string unchanged, a number in its decimal form; none for any other type.
std::optional<std::string> value_text(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
    if (value.is_number_float()) return value.dump();
    return std::nullopt;
}

// A number 0, an empty string and null count as absent, so that the bit depth can come from
// another key instead.
bool is_given(const json& value) {
    if (value.is_string()) return !value.get_ref<const std::string&>().empty();
    if (value.is_number()) return value != 0;
    return !value.is_null();
}

// duration_ts counts ticks of time_base ("1/44100"); in frames when that is 1/sample_rate.
std::optional<long long> frames_of(const json& stream, const std::string& sample_rate) {
    const auto ticks = stream.find("duration_ts");
    const auto base = stream.find("time_base");
    if (ticks == stream.end() || !ticks->is_number_integer() || base == stream.end() ||
        !base->is_string())
        return std::nullopt;
    const std::string text = base->get<std::string>();
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    // std::stoll throws for text that is no number or is out of range. That costs only the length,
    // not the rest of the record.
    try {
        const long long num = std::stoll(text.substr(0, slash));
        const long long den = std::stoll(text.substr(slash + 1));
        const long long rate = std::stoll(sample_rate);
        if (num <= 0 || den <= 0 || rate <= 0) return std::nullopt;
        // 2000 ticks of 1/1000 at 44100 Hz are 2000 * 1 * 44100 / 1000 = 88200 frames. The product
        // is formed in floating point because it could overflow a long long.
        const long double frames =
            static_cast<long double>(ticks->get<long long>()) * num * rate / den;
        // A length beyond any integer is no length (converting it would be undefined).
        constexpr auto limit = static_cast<long double>(std::numeric_limits<long long>::max());
        if (!(std::fabs(frames) < limit)) return std::nullopt;
        // The cast truncates, so the added half rounds a positive length to the nearest frame:
        // 1000.6 becomes 1001.
        return static_cast<long long>(frames + 0.5L);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<AudioInfo> parse_probe_json(std::string_view json_text) {
    // Malformed text gives a discarded value instead of an exception, and the object test below
    // turns that away too.
    const json document = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object()) return std::nullopt;
    const auto streams = document.find("streams");
    if (streams == document.end() || !streams->is_array()) return std::nullopt;

    for (const json& stream : *streams) {
        if (!stream.is_object()) continue;
        const auto type = stream.find("codec_type");
        if (type == stream.end() || *type != "audio") continue;

        AudioInfo info;
        // True when the key is missing, which keeps the default in the field; false only for a
        // value that is neither a string nor a number.
        auto take = [&](const char* key, std::string& field) {
            const auto found = stream.find(key);
            if (found == stream.end()) return true;
            const auto text = value_text(*found);
            if (!text) return false;
            field = *text;
            return true;
        };
        // With a raw width of "24" beside a bits_per_sample of 0, the depth is "24".
        const auto raw_bits = stream.find("bits_per_raw_sample");
        const bool use_raw_bits = raw_bits != stream.end() && is_given(*raw_bits);
        const bool ok =
            take("sample_rate", info.sample_rate) && take("channels", info.channels) &&
            take("codec_name", info.codec_name) &&
            take(use_raw_bits ? "bits_per_raw_sample" : "bits_per_sample", info.bit_depth);
        // The first audio stream decides: when its values are unusable, no later stream is tried.
        if (!ok) return std::nullopt;
        info.frames = frames_of(stream, info.sample_rate);
        return info;
    }
    return std::nullopt;
}
