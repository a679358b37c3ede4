#pragma once

// A cue sheet's text, brought to UTF-8 already, parsed into the plain record.

#include <string>
#include <vector>

#include "common/result.h"
#include "cue/cue_sheet.h"

// Parses the sheet with libcue, positions turned into samples at sample_rate (a position of
// mm:ss:ff is ff + 75 × (60 × mm + ss) frames of 1/75 s, frames × rate / 75 samples, rounded to
// the nearest sample). The REM fields (DATE, GENRE, DISCNUMBER, quoted or not) and CATALOG are
// read here, since libcue refuses unquoted REM values with spaces and reads only some of them.
// Fails with what is wrong: a line it cannot read, a track without INDEX 01, tracks out of order.
Result<CueSheet> parse_cue_sheet(const std::string& text, int sample_rate);

// The names the FILE lines of a sheet give, each once, in order, without parsing the rest: which
// image a sheet belongs to.
std::vector<std::string> sheet_file_names(const std::string& text);
