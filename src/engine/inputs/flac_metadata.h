#pragma once

// FLAC's metadata blocks, read by hand without a FLAC library (the minimal build has none): the
// stream information, the comments and the cue sheet are simple block formats.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

enum FlacBlockType { kFlacStreamInfo = 0, kFlacVorbisComment = 4, kFlacCueSheet = 5 };

struct FlacMetadataBlock {
    int type = 0;
    std::string body;  // empty for the types not asked for
};

// Every metadata block in order, after an ID3v2 tag some programs put in front; only the bodies
// of the `wanted` types are read. A file cut inside its metadata gives the blocks before the cut.
// Fails when the file cannot be opened or is no FLAC file.
Result<std::vector<FlacMetadataBlock>> read_flac_metadata(const std::string& path,
                                                          std::initializer_list<int> wanted);

// The comments of a VORBIS_COMMENT block's body ("KEY=value" each): a vendor string, then
// counted comments, each with its 32-bit little-endian length. Those before any damage.
std::vector<std::string_view> vorbis_comments(std::string_view body);
