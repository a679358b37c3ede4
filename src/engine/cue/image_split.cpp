/*
 * Decides whether an input is cut into tracks, with three outcomes: a failure, none, or the list
 * of tracks. read_split does the work, and read_album_sheet stores its outcome in the input, so
 * that later calls of split_image and album_track_count need not read the sheet again.
 */
#include "cue/image_split.h"

#include <filesystem>
#include <memory>

#include "cue/image_sheet.h"
#include "engine/album_image.h"

namespace {

Result<std::optional<std::vector<ImageTrack>>> read_split(const InputFile& input) {
    using Split = Result<std::optional<std::vector<ImageTrack>>>;
    // A damaged stream gives none before its sheet is looked for, so a faulty sheet goes
    // unreported there.
    if (!input.stream.ok() || input.stream->damage) return std::optional<std::vector<ImageTrack>>();
    Result<std::optional<ImageSheet>> found = find_image_sheet(input.path, *input.stream);
    if (!found.ok()) return Split::failure(found.reason());
    if (!*found) return std::optional<std::vector<ImageTrack>>();
    const ImageSheet& sheet = **found;
    const std::optional<long long> frames = input.stream->frames;
    if (!frames || *frames <= 0)
        return Split::failure("cue sheet " + sheet.name + ": the image's length is not known");
    Result<std::vector<ImageTrack>> tracks =
        image_tracks(sheet.sheet, *frames, std::filesystem::path(input.path).stem().string());
    if (!tracks.ok()) return Split::failure("cue sheet " + sheet.name + ": " + tracks.reason());
    return std::optional<std::vector<ImageTrack>>(tracks.take());
}

}  // namespace

Result<std::optional<std::vector<ImageTrack>>> split_image(const InputFile& input) {
    // A stored failure is returned just like stored tracks.
    return input.split ? input.split->tracks : read_split(input);
}

void read_album_sheet(InputFile& input) {
    input.split = std::make_shared<const ImageSplit>(ImageSplit{read_split(input)});
}

std::optional<int> album_track_count(const InputFile& input) {
    const Result<std::optional<std::vector<ImageTrack>>> split = split_image(input);
    // A failure and an input without a sheet look the same to the caller here.
    if (!split.ok() || !*split) return std::nullopt;
    return static_cast<int>((*split)->size());
}
