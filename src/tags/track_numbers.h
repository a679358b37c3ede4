#pragma once

#include <string>
#include <string_view>

#include "tags/tag_set.h"

// Sets a number and its total from a "number/total" text: cut at every "/", the first piece is
// the number and a second piece that is not empty the total ("3/12" gives 3 and 12, "3/" only 3,
// "/12" an empty number and 12). A text without "/" is the number unchanged.
void set_number_and_total(TagSet& tags, std::string_view number_key, std::string_view total_key,
                          const std::string& text);

// Totals travel inside the number fields of ID3 and MP4 and are never written on their own.
bool is_total_key(std::string_view key);
