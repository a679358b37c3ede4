/*
 * Finds an output's file name by trying numbered candidates until one is free, then reserves it. A
 * candidate is the stem with the format's suffix, a number from the second on, and the extension,
 * adapted to the destination. The search asks the batch's planned names before the disk, and the
 * reservation resumes it when another conversion was quicker. Planned names are compared as
 * name_key gives them, so they must be inserted with the same case rule that the search uses.
 */
#include "plan/output_naming.h"

#include <algorithm>
#include <optional>

#include "plan/pending_output.h"

namespace fs = std::filesystem;

std::string output_extension(FormatType format) {
    return std::string(extension_of(format_facts(format).container));
}

std::string first_candidate_name(const std::string& stem, FormatType format) {
    return stem + std::string(format_facts(format).suffix) + output_extension(format);
}

std::string numbered_candidate_name(const std::string& stem, FormatType format, int n) {
    return stem + std::string(format_facts(format).suffix) + "_" + std::to_string(n) +
           output_extension(format);
}

bool is_same_path(const fs::path& a, const fs::path& b) {
    return name_key(a) == name_key(b);
}

std::string candidate_name(const std::string& stem, FormatType format, int n) {
    return n <= 1 ? first_candidate_name(stem, format) : numbered_candidate_name(stem, format, n);
}

PortableName output_candidate_name(const NameSource& source, FormatType format, int n) {
    // A stem taken from the input is never cut here, only a made-up one.
    std::string stem = source.stem;
    // Room for "_99" whichever number it gets, so the name stays the same up to there.
    if (source.made_up)
        stem = shortened_to_fit(stem, numbered_candidate_name("", format, 99),
                                source.destination.name_limit);
    std::string name = candidate_name(stem, format, n);
    // Done last, so that the rules see the whole name with its suffix, number and extension.
    if (source.destination.portable_names) return portable_name(name);
    return {std::move(name), {}};
}

fs::path output_subfolder(const std::string& subfolder, const Destination& destination,
                          NameChanges& changes) {
    if (!destination.portable_names) return subfolder;
    fs::path folder;
    for (const fs::path& part : fs::path(subfolder)) {
        // A path ending in a slash yields an empty last part, which is no name.
        if (part.empty()) continue;
        PortableName portable = portable_name(part.string());
        changes.add(portable.changes);
        folder /= portable.name;
    }
    return folder;
}

bool PlannedNames::contains(const fs::path& key) const {
    // The key "/out/a.flac" is looked up as "a.flac" under "/out", the same split that insert
    // makes.
    const auto folder = names_by_folder_.find(key.parent_path().native());
    return folder != names_by_folder_.end() && folder->second.contains(key.filename().native());
}

void PlannedNames::insert(const fs::path& key) {
    names_by_folder_[key.parent_path().native()].insert(key.filename().native());
}

fs::path name_key(const fs::path& path, bool ignores_case) {
    // Works on the text alone: "x/../a.wav" and "a.wav" get one key, but links are not followed.
    fs::path key = fs::absolute(path).lexically_normal();
    if (!ignores_case) return key;
    std::string folded = key.string();
    // Folds only A to Z, which leaves the bytes of other UTF-8 letters intact; "Ä" and "ä" stay
    // different.
    std::transform(folded.begin(), folded.end(), folded.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return folded;
}

OutputCandidate find_free_output_path(const fs::path& folder, const fs::path& input_path,
                                      const NameSource& source, FormatType format, int from,
                                      const NameSearch& search) {
    const bool ignores_case = source.destination.ignores_case;
    for (int number = from;; ++number) {
        PortableName name = output_candidate_name(source, format, number);
        fs::path candidate = folder / name.name;
        // The batch's own names first: on a destination that ignores case, a temporary file is
        // never looked up through another spelling of its name.
        const bool free =
            !(search.taken && search.taken->contains(name_key(candidate, ignores_case))) &&
            is_output_name_free(candidate, search.remove_leftovers);
        // The input's own path is accepted although its file exists: "song.flac" converted to FLAC
        // in its own folder gives "song.flac" again, not "song_2.flac". A made-up stem gets no
        // such exception and moves on to the next number.
        if (free || (!source.made_up && is_same_path(candidate, input_path)))
            return {std::move(candidate), number, std::move(name.changes)};
    }
}

PendingOutput reserve_free_output(const fs::path& folder, const fs::path& input_path,
                                  const NameSource& source, FormatType format,
                                  const NameSearch& search, OutputCandidate& candidate) {
    // Only a name taken meanwhile leads to another round; other failures leave as exceptions.
    for (;;) {
        if (std::optional<PendingOutput> pending =
                PendingOutput::reserve(candidate.path, source.destination))
            return std::move(*pending);
        // Goes on after the lost number, so if candidate 1 was taken the search starts at 2. The
        // caller's candidate is overwritten, keeping its path and changes in step with the file
        // reserved.
        candidate =
            find_free_output_path(folder, input_path, source, format, candidate.number + 1, search);
    }
}

std::string cannot_create_reason(const fs::path& final_path, const std::system_error& failure) {
    return "cannot create " + final_path.filename().string() + ": " + failure.code().message();
}

OutputCandidate find_free_output_path(const fs::path& folder, const fs::path& input_path,
                                      FormatType format, int from, const NameSearch& search) {
    return find_free_output_path(
        folder, input_path,
        {.stem = input_path.stem().string(), .made_up = false, .destination = {}}, format, from,
        search);
}
