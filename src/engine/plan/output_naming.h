#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include "destination/destination.h"
#include "destination/portable_names.h"
#include "engine/formats.h"
#include "plan/pending_output.h"

// ".wav", ".flac", ".m4a" by format.
std::string output_extension(FormatType format);

// stem + ext, or stem + "_cd" + ext for "cd_wav".
std::string first_candidate_name(const std::string& stem, FormatType format);

// The n-th candidate (n >= 2): stem_n.ext, or stem_cd_n.ext for "cd_wav".
std::string numbered_candidate_name(const std::string& stem, FormatType format, int n);

// Candidate number n: 1 is the first candidate, n >= 2 the numbered ones.
std::string candidate_name(const std::string& stem, FormatType format, int n);

// What a candidate is named after, and where: the input's stem, or a stem the program made up
// (a track of an album image), which is shortened to fit the destination's limit, leaving room
// for "_99". Where the destination needs portable names, every candidate is made portable.
struct NameSource {
    std::string stem;
    bool made_up = false;
    Destination destination;
};

// Candidate number n under the destination's rules, with what making it portable changed.
PortableName output_candidate_name(const NameSource& source, FormatType format, int n);

// A folder path below an output folder ("Live: 2004/Disc 1"), each of its names made portable
// where the destination needs it; `changes` gathers what that changed.
std::filesystem::path output_subfolder(const std::string& subfolder, const Destination& destination,
                                       NameChanges& changes);

struct OutputCandidate {
    std::filesystem::path path;
    int number = 1;       // its place in the search, to go on from when it was taken meanwhile
    NameChanges changes;  // what making its name portable changed
};

// The output names a batch planned, as name_key gives them for their destination. Kept by
// folder, each folder's path once: in a long list every name would otherwise repeat it.
class PlannedNames {
  public:
    bool contains(const std::filesystem::path& key) const;
    void insert(const std::filesystem::path& key);

  private:
    std::map<std::string, std::set<std::string>, std::less<>> names_by_folder_;
};

// How the free-name search looks at names besides the folder's files.
struct NameSearch {
    // Names this batch planned already, which count as taken whether or not they were created.
    const PlannedNames* taken = nullptr;
    // Leftover temporary files of interrupted runs are removed on the way (not in a dry run).
    bool remove_leftovers = true;
};

// The first candidate, from number `from` on, whose name is free in folder (neither the file
// nor a running conversion's temporary file is there; see pending_output.h) and not taken by the
// batch, or that is the input itself (compared lexically; never for a made-up stem). Throws
// std::filesystem::filesystem_error when existence cannot be tested (a folder without access
// rights, say).
OutputCandidate find_free_output_path(const std::filesystem::path& folder,
                                      const std::filesystem::path& input_path,
                                      const NameSource& source, FormatType format, int from = 1,
                                      const NameSearch& search = {});

// Creates and locks the temporary file of `candidate`, a name the search found free; where
// another conversion took it meanwhile, the search goes on from there, and `candidate` becomes
// the name reserved. Throws std::system_error where the temporary file cannot be created, or
// std::filesystem::filesystem_error where the folder cannot be looked at.
PendingOutput reserve_free_output(const std::filesystem::path& folder,
                                  const std::filesystem::path& input_path, const NameSource& source,
                                  FormatType format, const NameSearch& search,
                                  OutputCandidate& candidate);

// Why an output's temporary file could not be created: "cannot create song.flac: <reason>".
std::string cannot_create_reason(const std::filesystem::path& final_path,
                                 const std::system_error& failure);

// The same for an output named after its input's stem on Linux's own file systems.
OutputCandidate find_free_output_path(const std::filesystem::path& folder,
                                      const std::filesystem::path& input_path, FormatType format,
                                      int from = 1, const NameSearch& search = {});

// The form in which planned names are compared: absolute and lexically normal, however the
// input's path was spelled; where the destination ignores letter case, in one case.
std::filesystem::path name_key(const std::filesystem::path& path, bool ignores_case = false);

// True when both paths name the same file by lexical comparison of their absolute forms.
bool is_same_path(const std::filesystem::path& a, const std::filesystem::path& b);
