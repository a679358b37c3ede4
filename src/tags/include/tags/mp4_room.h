#pragma once

// Room for tags in an M4A written with its index first: the encoder keeps this much free after
// the index, and the tag step writes the tags into it instead of moving the audio to make room.

#include <cstddef>

#include "tags/all_tags.h"

// At least the bytes the MP4 atoms of these fields and pictures take.
std::size_t mp4_tags_room(const AllTags& tags);

// At least what the four ReplayGain fields take ("REPLAYGAIN_ALBUM_GAIN" = "-5.65 dB", ...).
constexpr std::size_t kGainFieldsRoom = std::size_t{4} * 160;
