#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tags/all_tags.h"

// The field list of AllTags and the changes every container needs on the way in and out.
using Fields = decltype(AllTags::fields);

// Appends the values to the key's entry, or adds the entry at the end.
void add_field(Fields& fields, const std::string& key, const std::vector<std::string>& values);

// After reading: keys in upper case; totals as TRACKTOTAL and DISCTOTAL (Vorbis's TOTALTRACKS
// and TOTALDISCS too) right after their number, cut out of a "number/total" number. A total
// given on its own wins over one inside the number.
Fields with_separate_totals(const Fields& fields);

// Before writing ID3 or MP4, which keep the total inside the number: keys in upper case, each
// total joined to its number as "number/total" ("0/total" without a number).
Fields with_joined_totals(const Fields& fields);

// Before writing Vorbis comments: keys in upper case.
Fields with_upper_case_keys(const Fields& fields);

// A report of fields the container could not take, or none when there are none.
std::optional<std::string> left_out_fields(const std::vector<std::string>& keys,
                                           const std::string& container);
