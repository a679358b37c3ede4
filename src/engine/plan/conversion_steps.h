#pragma once

// The two halves of one file's conversion, which a batch runs apart: planning in list order,
// converting on any worker.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "destination/destination.h"
#include "engine/batch.h"
#include "engine/run_control.h"

// The names a batch has chosen so far, and whether it creates them.
struct BatchNames {
    bool reserve = true;  // create each name exclusively; false for a dry run
    // As name_key gives them for their destination (in one case where it ignores case).
    std::set<std::filesystem::path> chosen;
    // Each output folder's destination (the folder given, or each input's own with none), found
    // once; a folder that refused a name gets portable names for the rest of the run.
    std::map<std::filesystem::path, std::shared_ptr<Destination>> destinations;
    std::function<Destination(const std::filesystem::path&)> find = find_destination;
};

// The output name and the skip rules. With names.reserve, the name is reserved (its temporary
// file created and locked, in `pending`) and a subfolder below the output folder is created;
// otherwise nothing is created. The names chosen before count as taken, and the chosen name is
// added to names.chosen either way. Where the destination needs portable names (known from it,
// or learnt when it refuses a name being created), the output's name and subfolders are made
// portable, and a note says so.
// A track of an album image (`track`) is named after its stem, and the skip rules "Same format"
// and "Already CD format" do not apply to it.
PlannedConversion plan_conversion(const InputFile& input, FormatType format,
                                  const std::optional<std::string>& output_dir,
                                  const ConversionOptions& options, BatchNames& names,
                                  std::optional<TrackPart> track = std::nullopt);

// plan_batch with the batch's names given: how tests choose the destination.
std::vector<PlannedConversion> plan_batch(const std::vector<InputFile>& inputs, FormatType format,
                                          const std::optional<std::string>& output_dir,
                                          const ConversionOptions& options, BatchNames& names);

// An album image whose cue sheet cannot be used: one entry for the image, failed with the
// reason, named as its output would be without splitting; nothing is reserved.
PlannedConversion failed_image_plan(const InputFile& input, FormatType format,
                                    const ConversionOptions& options, std::string reason);

// A way into a conversion for tests: called with the output's path once it is written, before it
// is verified, so that a test can damage it.
struct ConversionHooks {
    std::function<void(const std::filesystem::path& output)> before_verification;
};

// A way into a batch for tests: called on the converting thread after each report of how far a
// file is, so that a test can hold a conversion in the middle.
struct BatchHooks {
    std::function<void(int index, long long frames)> frames_done;
};

// run_batch with the hooks.
RunCounts run_batch(std::vector<PlannedConversion> plan, int jobs, std::stop_token stop,
                    const BatchCallbacks& callbacks, const BatchHooks& hooks);

// Reads the tags, converts into the reserved temporary file, checks it, writes the tags,
// verifies it when asked and gives it its final name; a failure or a stop removes it. Never
// throws.
void convert_and_commit(PlannedConversion& planned, const RunControl& control,
                        const ConversionHooks& hooks = {});

// convert_and_commit in two halves, for an output that waits for its album. The first converts,
// checks, tags and verifies, leaving the whole output under its temporary name, and answers whether
// it is there; otherwise the result says why and nothing is left. Never throws.
bool convert_and_hold(PlannedConversion& planned, const RunControl& control,
                      const ConversionHooks& hooks = {});
// The second gives a held output its final name: the result is then OK, or failed with the
// reason and nothing left. Never throws.
void commit_held_output(PlannedConversion& planned);
// Writes its album's values into a held output's tags (where the build has a tag library) and
// into its result.
void add_album_gain(PlannedConversion& planned, const GainValues& album);
