/*
 * Builds the text shown for a batch: the block of lines per file, the plan and failure lines, the
 * progress label and the closing summary. The functions only return strings and leave the output
 * to their caller. How a file ended is mostly taken from entry_outcome, so the status line, the
 * failure line and the counters agree with each other. Failure wording comes from failure_text,
 * which puts the kind of failure before the reason.
 */
#include "engine/conversion_log.h"

#include <cmath>
#include <cstdio>

#include "availability.h"

namespace {

// Sets the detail lines of an entry in below its numbered name line.
const std::string kIndent(7, ' ');

std::string name_or_unknown(const std::string& name) {
    return name.empty() ? "Unknown" : name;
}

// "album.flac (track 2)" for a track of an album image, the name alone otherwise.
std::string input_name(const ConversionResult& result) {
    std::string name = name_or_unknown(result.input_file);
    if (result.track) name += " (track " + std::to_string(*result.track) + ")";
    return name;
}

// A missing rate and a rate of zero both show as "?"; 44100 becomes "44.1kHz" and 96000 becomes
// "96.0kHz".
std::string sample_rate_text(const std::optional<int>& rate) {
    if (!rate || *rate == 0) return "?";
    char text[32];
    std::snprintf(text, sizeof text, "%.1fkHz", *rate / 1000.0);
    return text;
}

// Zero counts as unknown here too, so "0bit" is never shown.
std::string bit_depth_text(const std::optional<int>& bits) {
    if (!bits || *bits == 0) return "?";
    return std::to_string(*bits) + "bit";
}

// Adds the output line, then one line for each of the bit depth note, resampling and dithering
// that is present, in that order.
void add_output_lines(const ConversionResult& result, std::vector<std::string>& lines) {
    // A skipped file has no plan; its line still names the format's level.
    const FormatFacts& format = format_facts(result.output_format);
    OutputInfo plan;
    plan.compression = format.compression;
    // The planned record replaces the format's default as a whole: if it exists but has no
    // compression level, none is shown, even where the format has one.
    const OutputInfo info = result.output_info.value_or(plan);
    std::string output_line = kIndent + "Output: " + std::string(format.log_name);
    if (info.compression)
        output_line += " (compression: " + std::to_string(*info.compression) + ")";
    lines.push_back(std::move(output_line));
    if (info.bit_depth_note) lines.push_back(kIndent + "Note: " + *info.bit_depth_note);
    if (info.resampling) lines.push_back(kIndent + "Resampling: " + *info.resampling);
    if (info.dithering) lines.push_back(kIndent + "Dithering: " + *info.dithering);
}

// The failed case leaves the switch for the return below it, so every path returns a line. The
// reason in brackets is empty for a skipped file that has none.
std::string status_line(const ConversionResult& result) {
    switch (entry_outcome(result)) {
        case EntryOutcome::cancelled:
            return kIndent + "... CANCELLED";
        case EntryOutcome::ok:
            return kIndent + "... OK";
        case EntryOutcome::skipped:
            return kIndent + "... SKIPPED (" + result.reason.value_or("") + ")";
        case EntryOutcome::failed:
            break;
    }
    return kIndent + "... FAILED (" + failure_text(result) + ")";
}

}  // namespace

// The order is fixed: name, input, output details, notes, status, then an empty line that
// separates this entry from the next. The name line reads like "[3/12] a.flac → a.wav"; the
// position is printed as passed in, so the caller counts from 1 if the list should start there.
std::vector<std::string> format_conversion_entry(int current, int total,
                                                 const ConversionResult& result) {
    std::vector<std::string> lines;
    // Built by appending: GCC 12 warns falsely (-Wrestrict) about "[" + std::string at -O3.
    std::string name_line = "[";
    name_line += std::to_string(current) + "/" + std::to_string(total) + "] " + input_name(result) +
                 " \u2192 " + name_or_unknown(result.output_file);
    lines.push_back(std::move(name_line));
    const InputInfo& input = result.input_info;
    lines.push_back(kIndent + "Input: " + sample_rate_text(input.sample_rate) + " / " +
                    bit_depth_text(input.bit_depth) + " / " +
                    (input.format.empty() ? "?" : input.format));
    add_output_lines(result, lines);
    for (const std::string& note : result.notes) lines.push_back(kIndent + note);
    lines.push_back(status_line(result));
    lines.emplace_back();
    return lines;
}

// Without a reason the text is empty, with no prefix either, so callers that put it in brackets
// show an empty pair. Every failed step other than verification gets the conversion wording.
std::string failure_text(const ConversionResult& result) {
    if (!result.reason) return "";
    const char* prefix = result.failed_step == FailedStep::verification ? "Verification failed: "
                                                                        : "Conversion failed: ";
    return prefix + *result.reason;
}

// Gives a line only when all the conditions hold: the components are built in, the format is CD
// WAV, the status is failed at another step than the output file, and there is a reason to show.
// Everything else answers none.
std::optional<std::string> format_cd_wav_error_line(const ConversionResult& result) {
    // A build without the CD WAV components says so once, at start-up, not for every file.
    // Only the conversion's own failures: not finding or renaming the output's file.
    if (!CD_WAV_AVAILABLE || result.output_format != FormatType::cd_wav ||
        result.status != ConversionStatus::failed ||
        result.failed_step == FailedStep::output_file || !result.reason)
        return std::nullopt;
    return "CD WAV conversion error: " + *result.reason;
}

// The line breaks inside the first and last strings add blank space around the block when the
// lines are printed. The cancelled line appears only when there is something to count, so a run
// that was not stopped ends with the "Completed" line between its two rules.
std::vector<std::string> format_run_summary(const RunCounts& counts) {
    const std::string rule(50, '=');
    std::vector<std::string> lines = {"\n" + rule,
                                      "Completed: Success=" + std::to_string(counts.success) +
                                          ", Failed=" + std::to_string(counts.failed) +
                                          ", Skipped=" + std::to_string(counts.skipped)};
    if (counts.cancelled > 0)
        lines.push_back("Cancelled: " + std::to_string(counts.cancelled) + " files not converted");
    lines.push_back(rule + "\n");
    return lines;
}

// Gives none unless the entry failed. A conversion failure reads "Failed: a.flac: reason", while a
// verification failure keeps its prefix, as in "Failed: a.flac: Verification failed: reason".
// Without a reason the line ends after the name.
std::optional<std::string> format_failure_line(const ConversionResult& result) {
    if (entry_outcome(result) != EntryOutcome::failed) return std::nullopt;
    std::string line = "Failed: " + input_name(result);
    // The entry's reason, without the words every conversion failure begins with.
    const std::string reason = result.failed_step == FailedStep::verification
                                   ? failure_text(result)
                                   : result.reason.value_or("");
    if (!reason.empty()) line += ": " + reason;
    return line;
}

std::string format_outputs_line(const std::string& folder) {
    return "Outputs in " + folder;
}

// Describes an entry before it is converted, so it looks at the planned status directly: skipped
// and failed entries show why, and any other shows the output name it would get.
std::string format_plan_line(int current, int total, const ConversionResult& planned) {
    std::string line = "[";
    line += std::to_string(current) + "/" + std::to_string(total) + "] " + input_name(planned);
    if (planned.status == ConversionStatus::skipped)
        return line + ": skipped (" + planned.reason.value_or("") + ")";
    if (planned.status == ConversionStatus::failed)
        return line + ": fails (" + failure_text(planned) + ")";
    return line + " \u2192 " + name_or_unknown(planned.output_file);
}

// So 12.5 gives 12 and 13.5 gives 14. The value is already whole when lrint sees it, which leaves
// only the change of type to do.
int rounded_percent(double percent) {
    // nearbyint in the default rounding mode rounds halves to the even neighbour.
    return static_cast<int>(std::lrint(std::nearbyint(percent)));
}

// For example "3/12 (25%)"; the percentage is taken as given and not worked out from the two
// counts.
std::string format_progress_label(int finished, int total, int percent) {
    return std::to_string(finished) + "/" + std::to_string(total) + " (" + std::to_string(percent) +
           "%)";
}

// Each result raises exactly one counter, so the four add up to the number of results counted. A
// new outcome needs its own case here, since nothing catches the rest.
void RunCounts::count(const ConversionResult& result) {
    switch (entry_outcome(result)) {
        case EntryOutcome::ok:
            ++success;
            return;
        case EntryOutcome::skipped:
            ++skipped;
            return;
        case EntryOutcome::cancelled:
            ++cancelled;
            return;
        case EntryOutcome::failed:
            ++failed;
            return;
    }
}
