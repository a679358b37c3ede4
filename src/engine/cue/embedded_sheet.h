#pragma once

// The cue sheet a FLAC image carries itself: a CUESHEET comment (a sheet's text, as rippers
// store it) or a CUESHEET metadata block (positions and ISRCs, no titles). Read by hand, so that
// a build without libFLAC finds them too.

#include <optional>
#include <string>

#include "cue/cue_sheet.h"

struct EmbeddedSheet {
    std::optional<std::string> comment;  // the CUESHEET comment's bytes
    std::optional<CueSheet> block;       // the CUESHEET block, its lead-out left out
};

// Nothing for a file that is no FLAC file or carries neither.
EmbeddedSheet read_embedded_sheet(const std::string& path);
