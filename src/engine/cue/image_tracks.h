#pragma once

// The tracks a sheet cuts an image into: where each begins and ends, its file name's stem and
// its tag fields.

#include <string>
#include <vector>

#include "common/result.h"
#include "cue/cue_sheet.h"
#include "engine/album_image.h"

// Each track runs from its INDEX 01 to the next track's (a gap, INDEX 00, ends the track before
// it); the last to the end of the audio. What comes before track 1's INDEX 01 is track 1's, or a
// hidden track "00" where track 1 has an INDEX 00 before its INDEX 01. The tracks, joined, are
// the image's samples. Fails when a track starts at or past the end of the audio.
Result<std::vector<ImageTrack>> image_tracks(const CueSheet& sheet, long long total_frames,
                                             const std::string& image_stem);
