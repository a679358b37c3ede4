#pragma once

// Text from files written in other encodings, brought to UTF-8: the engine's cue sheets and the
// tag code's RIFF INFO fields share it, and the engine keeps only the UTF-8 of what ffmpeg and
// ffprobe print.

#include <string>
#include <string_view>

#include "common/result.h"

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The well-formed UTF-8 sequences of the bytes, without every byte that is not part of one.
std::string drop_invalid_utf8(std::string_view bytes);

// The bytes, text of the encoding named as iconv knows it ("WINDOWS-1252", "UTF-16LE"), as
// UTF-8. Fails with the reason when iconv does not know the encoding or the bytes are not text of
// it.
Result<std::string> convert_to_utf8(std::string_view bytes, const std::string& encoding);

// Bytes that are UTF-8 as they are; otherwise Windows-1252, the code page Windows programs write
// (Latin-1 for the five bytes it leaves undefined, so that no text is lost).
std::string utf8_or_windows_1252(std::string_view bytes);
