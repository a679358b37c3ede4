/*
 * Writes one file's result as a JSON object on a single line, for programs to read. The basic keys
 * are there for every file, with null where there is no value; the track, gain and clipping keys
 * appear only where they apply. Status and failure wording come from the same helpers as the text
 * log.
 */
#include "engine/json_report.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace {

const char* status_of(const ConversionResult& result) {
    switch (entry_outcome(result)) {
        case EntryOutcome::ok:
            return "ok";
        case EntryOutcome::skipped:
            return "skipped";
        case EntryOutcome::cancelled:
            return "cancelled";
        case EntryOutcome::failed:
            break;
    }
    return "failed";
}

// "track_gain": -5.65 and "track_peak": 0.998718, as the tags write them; null where not measured.
void add_gain(nlohmann::json& line, const std::string& scope,
              const std::optional<GainValues>& values) {
    // Rounded by scaling: -5.6489 becomes -564.89, then -565, then -5.65. The peak keeps six
    // decimals in the same way.
    line[scope + "_gain"] =
        values ? nlohmann::json(std::round(values->gain_db * 100) / 100) : nlohmann::json();
    line[scope + "_peak"] =
        values ? nlohmann::json(std::round(values->peak * 1e6) / 1e6) : nlohmann::json();
}

}  // namespace

std::string format_json_line(const PlannedConversion& file) {
    const ConversionResult& result = file.result;
    // The JSON library sorts an object's keys by name, so the order here is not the order in the
    // output.
    nlohmann::json line = {
        {"input", file.input.path}, {"output", nullptr},     {"status", status_of(result)},
        {"reason", nullptr},        {"notes", result.notes}, {"seconds", result.seconds},
    };
    if (file.output) line["output"] = *file.output;
    if (result.track) line["track"] = *result.track;
    // A skipped file has a string here even without a reason, an empty one; a failed file without
    // a reason keeps the null.
    if (result.status == ConversionStatus::skipped) line["reason"] = result.reason.value_or("");
    if (result.status == ConversionStatus::failed && result.reason)
        line["reason"] = failure_text(result);
    // The keys depend on the option, not on the values, so a reader can tell "not asked for" (no
    // key) from "not measured" (null).
    if (file.options.replaygain) {
        add_gain(line, "track", result.track_gain);
        add_gain(line, "album", result.album_gain);
    }
    // Null here means that clipping was not determined, which is different from false.
    if (file.options.replaygain || result.output_format == FormatType::cd_wav)
        line["clipped"] = result.clipped ? nlohmann::json(*result.clipped) : nlohmann::json();
    // Paths are bytes of the file system; a name that is not UTF-8 is kept as well as it can be.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
