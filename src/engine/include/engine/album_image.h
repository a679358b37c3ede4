#pragma once

// What the input list shows of an album image.

#include <optional>

#include "engine/inspection.h"

// Reads the input's cue sheet into it, once: the tracks the sheet cuts it into, or why it cannot
// be read, travel with the input to planning, which splits the image by them.
void read_album_sheet(InputFile& input);

// How many tracks the input's cue sheet cuts it into (as read into it, else read now); none where
// it has no sheet of its own or the sheet cannot be read (splitting it then fails with the
// reason).
std::optional<int> album_track_count(const InputFile& input);
