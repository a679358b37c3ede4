/*
 * Turns the input files into plans in list order, one for a whole file or one for each track split
 * from it, and passes the same names through every call, so that a later plan sees the output
 * names earlier ones chose.
 */
#include "plan/plan_batch.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "cue/image_parts.h"
#include "cue/image_split.h"

std::vector<PlannedConversion> plan_batch(std::vector<InputFile> inputs, FormatType format,
                                          const std::optional<std::string>& output_dir,
                                          const ConversionOptions& options, Planning planning) {
    BatchNames names;
    names.planning = planning;
    return plan_batch(std::move(inputs), format, output_dir, options, names);
}

std::vector<PlannedConversion> plan_batch(std::vector<InputFile> inputs, FormatType format,
                                          const std::optional<std::string>& output_dir,
                                          const ConversionOptions& options, BatchNames& names) {
    std::vector<PlannedConversion> plan;
    plan.reserve(inputs.size());
    // Taken from the back of the reversed list, whose room is given back as it empties: a long
    // list is not held beside its plans.
    std::reverse(inputs.begin(), inputs.end());
    while (!inputs.empty()) {
        InputFile input = std::move(inputs.back());
        inputs.pop_back();
        // Waiting until less than half the room is used keeps reallocations few: with room for 8,
        // the first request comes at 3 left.
        if (inputs.size() < inputs.capacity() / 2) inputs.shrink_to_fit();
        if (!options.split_tracks) {
            plan.push_back(plan_conversion(std::move(input), format, output_dir, options, names));
            continue;
        }
        Result<std::optional<std::vector<ImageTrack>>> split = split_image(input);
        if (!split.ok()) {
            // A failed split still gets its entry, marked failed and choosing no output name, and
            // the batch goes on.
            plan.push_back(failed_image_plan(input, format, options, split.reason()));
        } else if (!*split) {
            plan.push_back(plan_conversion(std::move(input), format, output_dir, options, names));
        } else {
            // One reader is shared by all tracks of this image, and lives until the last of them
            // lets go.
            const auto image = std::make_shared<ImageReader>();
            std::vector<ImageTrack> tracks = *split.take();
            for (ImageTrack& track : tracks) {
                track.image = image;
                // The input is copied, not moved, because the next track needs it again.
                plan.push_back(
                    plan_conversion(input, format, output_dir, options, names, std::move(track)));
            }
        }
    }
    return plan;
}
