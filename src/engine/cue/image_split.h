#pragma once

// An input as an album image: the tracks its cue sheet cuts it into.

#include <optional>
#include <vector>

#include "common/result.h"
#include "cue/image_tracks.h"
#include "engine/inspection.h"

// None where the input has no sheet of its own (or cannot be read at all): it converts whole.
// Fails with "cue sheet <name>: <what is wrong>". The sheet is read here unless it was read into
// the input already (read_album_sheet).
Result<std::optional<std::vector<ImageTrack>>> split_image(const InputFile& input);

struct ImageSplit {
    Result<std::optional<std::vector<ImageTrack>>> tracks;
};
