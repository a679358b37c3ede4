#pragma once

#include <string>

// Where an M4A's index ("moov") is followed by a "free" atom, the room its encoder kept for the
// tags, makes that room part of the index, right after the tag list ("ilst"), where the tag
// library writes into it instead of moving the audio to make room. Only sizes change: no byte
// moves. A file laid out otherwise is left as it is; so is one that cannot be read or written.
void free_room_after_tag_list(const std::string& path);
