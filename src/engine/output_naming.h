#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "engine/formats.h"

// ".wav", ".flac", ".m4a" by format.
std::string output_extension(FormatType format);

// stem + ext, or stem + "_cd" + ext for "cd_wav".
std::string first_candidate_name(const std::string& stem, FormatType format);

// The n-th candidate (n >= 2): stem_n.ext, or stem_cd_n.ext for "cd_wav".
std::string numbered_candidate_name(const std::string& stem, FormatType format, int n);

// Candidate number n: 1 is the first candidate, n >= 2 the numbered ones.
std::string candidate_name(const std::string& stem, FormatType format, int n);

struct OutputCandidate {
    std::filesystem::path path;
    int number = 1;  // its place in the search, to go on from when it was taken meanwhile
};

// The first candidate, from number `from` on, whose name is free in folder (neither the file
// nor a running conversion's temporary file is there; see pending_output.h) and not in `taken`
// (the names a dry run planned already), or that is the input itself (compared lexically).
// Candidates are named after the input's stem, or after `track_stem` for a track of an album
// image, which is never the image itself.
// Leftover temporary files of interrupted runs are removed on the way, except in a dry run
// (`taken` given). Throws std::filesystem::filesystem_error when existence cannot be tested (a
// folder without access rights, say).
OutputCandidate find_free_output_path(const std::filesystem::path& folder,
                                      const std::filesystem::path& input_path, FormatType format,
                                      int from = 1,
                                      const std::set<std::filesystem::path>* taken = nullptr,
                                      const std::string* track_stem = nullptr);

// The form in which planned names are compared: absolute and lexically normal, however the
// input's path was spelled.
std::filesystem::path name_key(const std::filesystem::path& path);

// True when both paths name the same file by lexical comparison of their absolute forms.
bool is_same_path(const std::filesystem::path& a, const std::filesystem::path& b);
