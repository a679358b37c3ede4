#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/formats.h"
#include "engine/inspection.h"
#include "engine/name_template.h"
#include "engine/output_folder.h"

// What to do when an output's first name is taken already: look for a free name ("a_2.flac"), or
// leave the file out, so that running the same conversion again converts only what is new.
enum class ExistingOutput { rename, skip };

// The choices a run makes beyond the format and the folder.
struct ConversionOptions {
    ExistingOutput existing = ExistingOutput::rename;
    bool all_tags = false;  // every tag field and picture, not only the fixed set and one cover
    bool verify = false;    // decode the finished output again and compare it with the source
    // Measure each output's samples as they are written and tag its ReplayGain and its album's.
    bool replaygain = false;
    // Cut album images with a cue sheet into their tracks, one output each.
    bool split_tracks = false;
    // Name each output from its source's tags: its path below the output folder (or below the
    // input's folder), folders and all. Parsed once and shared by every file's options.
    std::shared_ptr<const NameTemplate> name_template;
};

// ReplayGain 2.0 values of an output or of its album: the gain that brings its integrated
// loudness to -18 LUFS, in dB, and its sample peak as a fraction of full scale.
struct GainValues {
    double gain_db = 0;
    double peak = 0;
};

// Notes on what the output will be; set before the target runs, not revised by it.
struct OutputInfo {
    std::optional<int> compression;             // the format's encoder level (FLAC 8, ALAC 2)
    std::optional<std::string> bit_depth_note;  // "24bit → 32bit float (compatibility)"
    std::optional<std::string> resampling;      // "soxr_vhq"
    std::optional<std::string> dithering;       // "TPDF"
};

// How a file's conversion ended; pending while it is planned and not yet converted.
enum class ConversionStatus {
    pending,
    ok,
    failed,
    skipped,
    // A stop came before the file was converted, or ended its conversion: its entry says
    // CANCELLED, and nothing of its output is left.
    cancelled,
};

// How an entry ended, as the log, the report and the counts tell it.
enum class EntryOutcome { ok, failed, skipped, cancelled };

// Where a failure happened: finding, reserving or renaming the output's file; converting into it
// (reading the source, the target itself, the check of what it wrote); or verifying it.
enum class FailedStep { output_file, conversion, verification };

struct ConversionResult {
    // File names of the input and the chosen output (also for skipped files); for a file found
    // below a folder of a folder-tree run, its path below that folder ("Artist/Album/01.flac").
    std::string input_file;
    std::string output_file;
    InputInfo input_info;
    FormatType output_format = FormatType::wav;
    ConversionStatus status = ConversionStatus::pending;
    // Skips: "Same format", "Already CD format" or "Output exists". Failures: why, in words that
    // name files by their names and give the system's own; the log puts "Conversion failed: " or
    // "Verification failed: " before it (see failure_text).
    std::optional<std::string> reason;
    FailedStep failed_step = FailedStep::conversion;  // where a failure happened
    std::optional<OutputInfo> output_info;            // absent for skipped files
    // Lines the log shows before the outcome: what the output could not hold of the source, and
    // tags or a cover that could not be written.
    std::vector<std::string> notes;
    double seconds = 0;  // how long the conversion took, in a batch
    // With ReplayGain: the output's values, and its album's once every track of it is done; none
    // where they were not measured (or the album is not whole).
    std::optional<GainValues> track_gain;
    std::optional<GainValues> album_gain;
    std::optional<long long> clipped;  // CD WAV: samples clipped in quantising to 16 bits
    // A track of an album image: its number in the image's cue sheet (0 for a hidden track).
    std::optional<int> track;
};

// A file that ends its run without an outcome (still pending) did not convert: it failed.
inline EntryOutcome entry_outcome(const ConversionResult& result) {
    switch (result.status) {
        case ConversionStatus::ok:
            return EntryOutcome::ok;
        case ConversionStatus::skipped:
            return EntryOutcome::skipped;
        case ConversionStatus::cancelled:
            return EntryOutcome::cancelled;
        case ConversionStatus::pending:
        case ConversionStatus::failed:
            break;
    }
    return EntryOutcome::failed;
}

// Converts one inspected input to one output format. output_dir none means next to the input;
// otherwise the output goes into output_dir/input.subfolder: output_dir must exist (the front
// ends make it with create_output_folder), the subfolders below it are created.
// Reads the input's tags, converts into a hidden temporary file, reads its header back (it must
// hold the source's channels, rate and length), writes the tags, verifies the samples when asked,
// flushes it to disk and only then gives it its final name. Never throws: every failure becomes a
// FAILED result with its reason, and nothing of a failed conversion is left. A stop request ends
// the running conversion (its result is then cancelled).
ConversionResult convert_file(const InputFile& input, FormatType output_format,
                              const std::optional<std::string>& output_dir,
                              std::stop_token stop = {}, const ConversionOptions& options = {});

// The same for a path, inspected first.
ConversionResult convert_file(const std::string& input_path, FormatType output_format,
                              const std::optional<std::string>& output_dir,
                              std::stop_token stop = {}, const ConversionOptions& options = {});
