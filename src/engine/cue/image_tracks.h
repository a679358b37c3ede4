#pragma once

// The tracks a sheet cuts an image into: where each begins and ends, its file name's stem and
// its tag fields.

#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "cue/cue_sheet.h"

struct ImageTrack {
    int number = 0;        // as the sheet numbers it; 0 for a hidden track before track 1
    long long first = 0;   // its first sample (frame) in the image
    long long frames = 0;  // how many
    std::string stem;      // "02 - Two", or "<image stem> - 02" without a title
    // The sheet's tag fields under their unified keys (TITLE, ARTIST, ALBUM, TRACKNUMBER as
    // "2/12", ISRC, ...), to go over the image's own.
    std::vector<std::pair<std::string, std::string>> fields;
};

// Each track runs from its INDEX 01 to the next track's (a gap, INDEX 00, ends the track before
// it); the last to the end of the audio. What comes before track 1's INDEX 01 is track 1's, or a
// hidden track "00" where track 1 has an INDEX 00 before its INDEX 01. The tracks, joined, are
// the image's samples. Fails when a track starts at or past the end of the audio.
Result<std::vector<ImageTrack>> image_tracks(const CueSheet& sheet, long long total_frames,
                                             const std::string& image_stem);
