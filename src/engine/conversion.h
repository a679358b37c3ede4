#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "engine/audio_info.h"
#include "engine/format_type.h"

// Notes on what the output will be; set before the target runs, not revised by it.
struct OutputInfo {
    std::optional<int> compression;             // 8 for "flac", 2 for "alac"
    std::optional<std::string> bit_depth_note;  // "24bit → 32bit float (compatibility)"
    std::optional<int> sample_rate;             // "cd_wav": 44100
    std::optional<int> bit_depth;               // "cd_wav": 16
    std::optional<std::string> resampling;      // "soxr_vhq"
    std::optional<std::string> dithering;       // "TPDF"
};

struct ConversionResult {
    std::string input_file;   // file name of the input
    std::string output_file;  // file name of the chosen output, also for skipped files
    InputInfo input_info;
    FormatType output_format;
    bool success = false;
    bool skipped = false;
    std::optional<std::string> reason;      // skips: "Same format" or "Already CD format"
    std::optional<OutputInfo> output_info;  // absent for skipped files
    std::optional<std::string> error;       // failures: "Unknown format", "Conversion failed", ...
};

// Converts one input file to one output format. output_dir none means next to the input.
// Never throws: every failure becomes a FAILED result, and a failed target's output is removed.
// A stop request ends the running conversion (its result is then a failure).
ConversionResult convert_file(const std::string& input_path, const FormatType& output_format,
                              const std::optional<std::string>& output_dir,
                              std::stop_token stop = {});
