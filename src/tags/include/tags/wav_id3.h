#pragma once

#include <string>
#include <string_view>

#include "tags/tag_set.h"
#include "tags/tag_write_report.h"

// Replaces the WAV file's ID3 tag with an ID3v2.3 tag of the TagSet and, when cover is not empty,
// an APIC front cover; with nothing to write, the old tag is only removed. A cover too large for
// ID3 is left out and reported. Does nothing without the tag library.
TagWriteReport write_id3v2_to_wav(const std::string& path, const TagSet& tags,
                                  std::string_view cover,
                                  const std::string& mime_type = "image/jpeg");
