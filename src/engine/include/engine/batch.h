#pragma once

// A batch is a plan, then workers: every file's skip or output name is decided in list order
// before anything is converted, so that names never depend on which worker is faster; then N
// workers convert, each output's name reserved when its conversion starts, and results are
// handed on in list order.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/album_image.h"
#include "engine/conversion.h"
#include "engine/conversion_log.h"
#include "engine/core_count.h"

struct ConversionInProgress;
struct Destination;
class PlannedNames;

// The ALBUM tag of a file's source (none where it has none).
struct AlbumTag {
    std::optional<std::string> name;
};

// One file of a batch after planning: its entry so far (names, input description, plan notes)
// and, when it is to be converted, its output name. Skips are final here.
struct PlannedConversion {
    InputFile input;
    ConversionResult result;
    // The final name. Kept as text: a path object also keeps a list of its components, several
    // times the text's size in a list of many files.
    std::optional<std::string> output;
    ConversionOptions options;  // how it is to be converted
    // From the start of its conversion: the output's reservation and what the conversion learnt
    // of it until it takes its final name.
    std::shared_ptr<ConversionInProgress> running;
    // The folder the output goes into, also for a file planned to be skipped: with ReplayGain,
    // the files of one folder and one ALBUM tag are an album. One path shared by the files of a
    // folder; none where planning failed before a folder was chosen.
    std::shared_ptr<const std::filesystem::path> folder;
    // Set for a track of an album image split by its cue sheet.
    std::shared_ptr<const ImageTrack> track;
    // What the output folder's file system can hold.
    std::shared_ptr<const Destination> destination;
    // With a name template: the stem its tags gave, which a free-name search goes on from.
    std::optional<std::string> stem_from_tags = std::nullopt;
    // Every output name the batch planned, which a free-name search during the run skips.
    std::shared_ptr<const PlannedNames> planned_names = nullptr;
};

// What a batch is planned for: a conversion creates the output subfolders and tries at once any
// name the destination may refuse; a dry run creates nothing.
enum class Planning { conversion, dry_run };

// Decides every file's skip or output name in list order, the names planned for earlier files
// counting as taken; both plans give the same names. A plan for a conversion creates the output
// subfolders; a dry run creates nothing. With ExistingOutput::skip, a
// file whose first name existed before this batch is skipped ("Output exists"); a name an
// earlier file of the batch took only moves it on to the next free name. With
// options.split_tracks, an album image with a cue sheet becomes one planned file per track, in
// the sheet's order; a sheet that cannot be read fails the image, which then has one entry.
// Each input moves into its plan, so that a long list is not held twice.
std::vector<PlannedConversion> plan_batch(std::vector<InputFile> inputs, FormatType format,
                                          const std::optional<std::string>& output_dir,
                                          const ConversionOptions& options = {},
                                          Planning planning = Planning::conversion);

// Called on the thread that called run_batch, one at a time, never with a worker waiting on
// them: a front end that is slow to take them slows no conversion.
struct BatchCallbacks {
    // A file's conversion has begun, with its entry as it was then (skipped files and files a
    // stop left out never begin).
    std::function<void(int index, const ConversionResult& entry)> on_started;
    // A file is done (converted, skipped, failed, or left out by a stop), in the order files
    // finish, which with several workers is not the list's; before its result.
    std::function<void(int index)> on_finished;
    // Each file's result, in list order, as soon as it and every file before it are done; files
    // a stop left unconverted come with `cancelled`.
    std::function<void(int index, const PlannedConversion& file)> on_result;
    // The share of the batch done, 0 to 1, weighted by the files' lengths, whenever it changed
    // since the last call: looked at every 50 ms and whenever a file starts or finishes or
    // results are handed on. Files a stop left unconverted never add to it.
    std::function<void(double fraction)> on_progress;
};

// Converts a plan with `jobs` workers (at least 1), each output reserved as its conversion starts
// (where another program took the planned name meanwhile, the next free one), written under its
// temporary name and renamed once whole. A stop request ends the running conversions (their
// temporary files removed) and starts no more. Finished outputs stay.
RunCounts run_batch(std::vector<PlannedConversion> plan, int jobs, std::stop_token stop,
                    const BatchCallbacks& callbacks);
