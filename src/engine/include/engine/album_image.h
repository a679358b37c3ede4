#pragma once

// An album image's tracks, from its cue sheet to its target, and what the input list shows of
// them.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/inspection.h"

class ImageReader;

// Frames [first, first + frames) of an image.
struct FrameRange {
    long long first = 0;
    long long frames = 0;
};

// A track of an album image: its frames of the image and the reader that yields them, its name
// and the cue sheet's tag fields. The image's tracks share one reader, and so one reading of it.
struct ImageTrack {
    int number = 0;    // as the sheet numbers it; 0 for a hidden track before track 1
    FrameRange range;  // its frames of the image
    std::string stem;  // "02 - Two", or "<image stem> - 02" without a title
    // The sheet's tag fields under their unified keys (TITLE, ARTIST, ALBUM, TRACKNUMBER as
    // "2/12", ISRC, ...), to go over the image's own.
    std::vector<std::pair<std::string, std::string>> fields;
    // Set when a batch plans the image's tracks; none for a track only read from its sheet.
    std::shared_ptr<ImageReader> image;
};

// The stream a track's output is made from: the image's, with the track's length.
inline StreamInfo track_stream(const StreamInfo& image, const ImageTrack* track) {
    StreamInfo stream = image;
    if (track) stream.frames = track->range.frames;
    return stream;
}

// Reads the input's cue sheet into it, once: the tracks the sheet cuts it into, or why it cannot
// be read, travel with the input to planning, which splits the image by them.
void read_album_sheet(InputFile& input);

// How many tracks the input's cue sheet cuts it into (as read into it, else read now); none where
// it has no sheet of its own or the sheet cannot be read (splitting it then fails with the
// reason).
std::optional<int> album_track_count(const InputFile& input);
