#pragma once

// What the input list shows of an album image.

#include <optional>

#include "engine/inspection.h"

// How many tracks the input's cue sheet cuts it into; none where it has no sheet of its own or
// the sheet cannot be read (splitting it then fails with the reason).
std::optional<int> album_track_count(const InputFile& input);
