/*
 * Builds one line of JSON from a planned conversion and its result. The keys are the same on every
 * line, with null where there is no output or reason, so that a reader need not test whether a key
 * exists.
 */
#include "engine/json_report.h"

#include <nlohmann/json.hpp>

namespace {

const char* status_of(const ConversionResult& result) {
    switch (result.status) {
        case ConversionStatus::ok:
            return "ok";
        case ConversionStatus::skipped:
            return "skipped";
        case ConversionStatus::cancelled:
            return "cancelled";
        // With no default label, a compiler that checks switches over enums can point out a status
        // added later.
        case ConversionStatus::pending:
        case ConversionStatus::failed:
            break;
    }
    return "failed";
}

}  // namespace

std::string format_json_line(const PlannedConversion& file) {
    const ConversionResult& result = file.result;
    nlohmann::json line = {
        {"input", file.input.path}, {"output", nullptr},     {"status", status_of(result)},
        {"reason", nullptr},        {"notes", result.notes}, {"seconds", result.seconds},
    };
    if (file.output) line["output"] = file.output->string();
    // A skip without a reason gets an empty string, whereas a failure without one keeps the null.
    if (result.status == ConversionStatus::skipped) line["reason"] = result.reason.value_or("");
    if (result.status == ConversionStatus::failed && result.reason)
        line["reason"] = failure_text(result);
    // Paths are bytes of the file system; a name that is not UTF-8 is kept as well as it can be.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
