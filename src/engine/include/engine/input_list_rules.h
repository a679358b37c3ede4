#pragma once

#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "engine/formats.h"
#include "engine/inspection.h"

// The rules by which files enter the input list, shared by the window and peldora-cli.

// True for .wav, .flac and .m4a in any letter case.
bool has_accepted_extension(const std::string& path);

// The path as the list compares it: repeated separators and "." removed (on Windows, backslashes
// made separators; elsewhere a backslash belongs to the file name).
std::string normalize_list_path(const std::string& path);

// A folder's own entries (not its subfolders) with an accepted extension in any letter case,
// each once: WAV files first, then FLAC, then M4A, each group in file name order ignoring letter
// case (names equal but for case in byte order). Empty when the folder cannot be read, with the
// reason in `error` when given.
std::vector<std::string> list_folder_audio_files(const std::string& folder,
                                                 std::error_code* error = nullptr);

// A given path that contributed nothing, and why.
struct LeftOutPath {
    std::string path;
    std::string reason;  // "no such file or folder", "cannot read folder: ..."
    bool operator==(const LeftOutPath&) const = default;
};

// A candidate for the list, and where it lies below the folder it was found in.
struct ListCandidate {
    std::string path;
    std::string subfolder;  // "Artist/Album"; empty for a given file or a folder's own entries
    bool operator==(const ListCandidate&) const = default;
};

// Dropped or given paths as list candidates, in order: a folder gives its audio files, a file
// itself; anything else (missing, special files, unreadable folders) is left out, and named in
// `left_out` when given. With `recursive`, a folder gives the files of its subfolders too, depth
// first: its own files, then each subfolder's in name order. Links to folders are not followed,
// so a link back up cannot loop.
std::vector<ListCandidate> expand_input_paths(const std::vector<std::string>& paths,
                                              std::vector<LeftOutPath>* left_out = nullptr,
                                              bool recursive = false);

// Why a candidate was not accepted; none when it was.
enum class InputRejection { none, extension, duplicate, format };

// A file the list took: its path as the list stores it (normalize_list_path), what inspection
// read of it, and its kind.
struct AcceptedInput {
    InputFile file;
    FormatType format;
};

struct InputVerdict {
    InputRejection rejection = InputRejection::none;
    std::optional<AcceptedInput> accepted;  // set when accepted
};

// The rules that need the file itself: an accepted extension and a detected format. The file is
// inspected here, once; a window may ask this away from its own thread.
// `subfolder` is kept in the accepted file.
InputVerdict inspect_input_candidate(const std::string& path, std::string subfolder = {});

// The paths of a list, stored normalised: a lookup per candidate, whatever the list's length.
using ListedPaths = std::unordered_set<std::string>;

// True when the list already holds the path.
bool is_listed(const std::string& path, const ListedPaths& list);

// Every acceptance rule for one candidate against the list so far: an accepted extension, not
// already in the list, and a detected format.
InputVerdict judge_input_candidate(const std::string& path, const ListedPaths& list,
                                   std::string subfolder = {});

// "unsupported extension", "already in the list", "not a supported audio file".
std::string describe_rejection(InputRejection rejection);

// The output formats that would skip every file of a list whose files are of these kinds (as
// inspection judged them; an album image to be split into tracks is none of them, since its
// tracks are new files): "Same format" skips a file of the format's own container, "wav" every
// WAV of either kind, and "Already CD format" a CD format WAV asked for "cd_wav". None for an
// empty list.
std::set<FormatType> formats_skipping_every_file(const std::vector<FormatType>& kinds);
