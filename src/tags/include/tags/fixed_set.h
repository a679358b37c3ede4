#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tags/tag_set.h"
#include "tags/tag_write_report.h"

// The fixed set: the fields of TagSet and one cover, read and written by each container's rules.
// It is a filter over the containers' whole records (see all_tags.h); nothing here reads or
// writes a file by any other way.

// Reading chooses the container by the lower-cased extension (.wav, .flac, .m4a). Any failure,
// or a file the tag reader does not recognise, gives the empty answer; nothing is thrown.

// The fixed fields of the input's tags, in the container's reading order; empty when nothing
// could be read.
TagSet read_metadata(const std::string& path);

// The first picture of the file, whatever its picture type; none when there is none. An M4A
// picture is "image/png" when marked PNG and "image/jpeg" otherwise.
std::optional<CoverArt> extract_cover_art(const std::string& path);

// The writers. A cover too large for its container is left out and reported; what could not be
// written is reported, never thrown. Without the tag library they do nothing and report that.

// Replaces the WAV file's ID3 tag with an ID3v2.3 tag of the fixed fields (TIT2, TPE1, TALB, the
// date as TYER/TDAT/TIME, TCON, TRCK, TPOS, TPE2, TCOM; no totals; UTF-16 with byte-order mark)
// and, when cover is not empty, an APIC front cover "Cover".
TagWriteReport write_id3v2_to_wav(const std::string& path, const TagSet& tags,
                                  std::string_view cover,
                                  const std::string& mime_type = "image/jpeg");

// Replaces every Vorbis comment of the FLAC file with the TagSet's entries in their order, named
// in lower case, totals left out, and, when cover is not empty, adds a PICTURE front cover. The
// pictures already there and every other block stay.
TagWriteReport write_flac_tags(const std::string& path, const TagSet& tags, std::string_view cover,
                               const std::string& mime_type = "image/jpeg");

// Sets the M4A file's text atoms of the TagSet, "trkn" and "disk" to (n, 0) for a whole number
// n (another number leaves them alone), and "covr" to the cover, marked PNG for "image/png" and
// JPEG otherwise. Every other atom stays.
TagWriteReport write_mp4_tags(const std::string& path, const TagSet& tags,
                              const std::optional<CoverArt>& cover);
