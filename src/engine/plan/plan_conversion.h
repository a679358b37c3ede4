#pragma once

// The plan of one file, made in list order before anything is converted: its skip rules and its
// free output name.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "destination/destination.h"
#include "engine/batch.h"
#include "plan/output_naming.h"

// The names a batch has chosen so far, and what it is planned for.
struct BatchNames {
    Planning planning = Planning::conversion;
    // Shared with the plans, whose searches during the run skip them.
    std::shared_ptr<PlannedNames> chosen = std::make_shared<PlannedNames>();
    // Each output folder's destination (the folder given, or each input's own with none), found
    // once; a folder that refused a name gets portable names for the rest of the run.
    std::map<std::filesystem::path, std::shared_ptr<Destination>> destinations;
    // Each output folder's path, made once and shared by the files planned into it.
    std::map<std::filesystem::path, std::shared_ptr<const std::filesystem::path>> folders;
    std::function<Destination(const std::filesystem::path&)> find = find_destination;
};

// The output name and the skip rules. Planned for a conversion, a subfolder below the output
// folder is created, and a name that portable names would change is tried at once (its temporary
// file created and removed); a dry run creates nothing. The names chosen before count as taken,
// and the chosen name is added to names.chosen either way. Where the destination needs portable
// names (known from it, or learnt when it refuses a name being created), the output's name and
// subfolders are made portable, and a note says so.
// A track of an album image (`track`) is named after its stem, and the skip rules "Same format"
// and "Already CD format" do not apply to it.
PlannedConversion plan_conversion(InputFile file, FormatType format,
                                  const std::optional<std::string>& output_dir,
                                  const ConversionOptions& options, BatchNames& names,
                                  std::optional<ImageTrack> track = std::nullopt);

// An album image whose cue sheet cannot be used: one entry for the image, failed with the
// reason, named as its output would be without splitting; nothing is reserved.
PlannedConversion failed_image_plan(const InputFile& input, FormatType format,
                                    const ConversionOptions& options, std::string reason);

// What a planned file's output is named after: a track's stem, or the input's.
NameSource name_source(const PlannedConversion& plan);

// How the note of an entry whose names were made portable begins; the name in it follows.
inline constexpr std::string_view kNamedNote = "Note: named \"";

// Marks the entry failed at `step`, with the reason.
void fail_entry(ConversionResult& result, FailedStep step, std::string reason);
