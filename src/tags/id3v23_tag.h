#pragma once

#include <taglib/id3v2frame.h>
#include <taglib/tbytevector.h>
#include <taglib/tpropertymap.h>

#include <optional>
#include <string>
#include <string_view>

// The pieces of an ID3v2.3 tag. A frame rendered at version 3, whatever version TagLib made it for;
// text that is not Latin-1 is then stored as UTF-16 with byte-order mark.
TagLib::ByteVector render_v23_frame(TagLib::ID3v2::Frame& frame);
// An ISO date "YYYY-MM-DDTHH:MM" as TYER, TDAT (DDMM) and TIME (HHMM), as far as it goes;
// ID3v2.3 has no recording time frame.
TagLib::ByteVector date_frames_v23(const std::string& date);
// An APIC frame of the picture type, description UTF-16.
TagLib::ByteVector picture_frame_v23(std::string_view data, const std::string& mime_type, int type,
                                     const std::string& description);
// The tag header put before the frames; empty for no frames, none when too large for ID3.
std::optional<TagLib::ByteVector> id3v23_tag_of(const TagLib::ByteVector& frames);
inline constexpr const char* picture_too_large_for_id3 =
    "the picture is larger than an ID3 tag can hold (256 MiB)";

// What TagLib's property map makes of one frame; unsupported frames give an empty map.
TagLib::PropertyMap frame_properties(const TagLib::ID3v2::Frame& frame);
