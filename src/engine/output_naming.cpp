/*
 * Builds output names from a stem, the format's suffix and extension, and a number, and searches
 * upwards for the first one that may be used. Paths are compared through name_key.
 */
#include "output_naming.h"

#include "pending_output.h"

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
    // There is no "_1": "song.flac" is followed by "song_2.flac".
    return n <= 1 ? first_candidate_name(stem, format) : numbered_candidate_name(stem, format, n);
}

fs::path name_key(const fs::path& path) {
    // Works on the text of the path: "a/../b.wav" and "b.wav" agree, but symbolic links are not
    // resolved.
    return fs::absolute(path).lexically_normal();
}

OutputCandidate find_free_output_path(const fs::path& folder, const fs::path& input_path,
                                      FormatType format, int from, const std::set<fs::path>* taken,
                                      const std::string* track_stem) {
    const std::string stem = track_stem ? *track_stem : input_path.stem().string();
    for (int number = from;; ++number) {
        fs::path candidate = folder / candidate_name(stem, format, number);
        // The set must hold name_key forms, or the lookup misses. A name found there is not looked
        // up on disk.
        const bool free = !(taken && taken->contains(name_key(candidate))) &&
                          is_output_name_free(candidate, taken == nullptr);
        // The input's own path is accepted although the file exists, so a caller must expect to
        // get it back.
        if (free || (!track_stem && is_same_path(candidate, input_path)))
            return {std::move(candidate), number};
    }
}
