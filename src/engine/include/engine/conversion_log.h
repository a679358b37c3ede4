#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/conversion.h"

// The text of the conversion log, shared by the window and peldora-cli. Each returned element is
// one log message; the log writes it followed by a line break.

// The entry of one file: its name line, the input and output lines, the notes, the status line
// (OK, SKIPPED, FAILED, or CANCELLED for a file a stop left unconverted), an empty line.
std::vector<std::string> format_conversion_entry(int current, int total,
                                                 const ConversionResult& result);

// A failure as the log and the JSON report name it: "Verification failed: " and the reason for a
// failed verification, "Conversion failed: " and the reason for every other failure; empty when
// there is no reason.
std::string failure_text(const ConversionResult& result);

// "CD WAV conversion error: " and the reason, for a CD WAV conversion that failed in converting
// or verifying; none otherwise. The window prints it to standard output, the command line to
// standard error.
std::optional<std::string> format_cd_wav_error_line(const ConversionResult& result);

// Counts of a run by each result's status; a result without one counts as failed.
struct RunCounts {
    int success = 0;
    int failed = 0;
    int skipped = 0;
    int cancelled = 0;
    void count(const ConversionResult& result);
};

// The summary block that ends a run; after a stop it names the files not converted.
std::vector<std::string> format_run_summary(const RunCounts& counts);

// "Failed: a.flac: the FLAC stream is damaged: lost sync": the line that follows the summary
// for each file that failed, in list order, so that a long log's failures are found at its end;
// none for a file that did not fail.
std::optional<std::string> format_failure_line(const ConversionResult& result);

// "Outputs in /home/me/music": after the summary, where a run's outputs went.
std::string format_outputs_line(const std::string& folder);

// A dry run's line for one file: "[i/N] input → output", or the skip and its reason.
std::string format_plan_line(int current, int total, const ConversionResult& planned);

// A share done, 0 to 100, as a whole percent: rounded, halves to the even neighbour (12.5 is 12).
int rounded_percent(double percent);

// "2/8 (92%)": the files finished and the run's share done, a whole percent.
std::string format_progress_label(int finished, int total, int percent);
