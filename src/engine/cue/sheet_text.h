#pragma once

// A cue sheet's bytes as UTF-8 text: sheets come from every ripper and every decade, in UTF-8 or
// UTF-16 with a byte-order mark, plain UTF-8, or a local code page (Windows-1251, Shift-JIS, GBK).

#include <string>
#include <string_view>

#include "common/result.h"

// A byte-order mark decides; text that is valid UTF-8 stays as it is; otherwise uchardet's guess,
// Windows-1252 when it has none, converted with iconv. Fails with the reason when the bytes are
// not text of the encoding found.
Result<std::string> sheet_text_as_utf8(std::string_view bytes);
