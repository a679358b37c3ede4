#pragma once

// Which cue sheet describes an album image: a .cue beside it whose FILE line names it (names
// compared ignoring case; a sheet naming "album.wav" counts for "album.flac", as rippers rename
// images), else the sheet a FLAC image carries (its CUESHEET comment, else its CUESHEET block).

#include <optional>
#include <string>

#include "common/result.h"
#include "cue/cue_sheet.h"
#include "engine/stream_info.h"

struct ImageSheet {
    std::string name;  // the .cue's file name, or where in the image the sheet was found
    CueSheet sheet;    // positions in samples of the image
};

// None where the image has no sheet, or its sheet names more files than the image (tracks
// already cut, which convert whole). Several sheets beside it: the one of the image's stem,
// otherwise a failure. A failure reads "cue sheet <name>: <what is wrong>".
Result<std::optional<ImageSheet>> find_image_sheet(const std::string& image_path,
                                                   const StreamInfo& stream);
