/*
 * Turns the paths a user gives into candidates and decides which of them enter the input list.
 * Folders are expanded first, in a fixed order, with unreadable or missing paths reported
 * separately; each candidate is then judged by extension, by duplicate and last by its header, so
 * that files are opened only when the cheaper checks pass. Duplicates are found by comparing
 * normalized text, so the list must hold paths in the form normalize_list_path gives. The last
 * function works on the kinds already accepted and finds the output formats that would leave
 * nothing to convert.
 */
#include "engine/input_list_rules.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "common/container.h"
#include "common/text_util.h"
#include "engine/inspection.h"

namespace fs = std::filesystem;

bool has_accepted_extension(const std::string& path) {
    return container_of(path).has_value();
}

// Works on the text alone, without touching the disk: "./a//b/" becomes "a/b". A ".." stays, since
// the folder before it may be a symbolic link and dropping both could name another file.
std::string normalize_list_path(const std::string& path) {
    std::string text = path;
#ifdef _WIN32
    // A separator there; elsewhere a backslash is a character of the file name.
    std::replace(text.begin(), text.end(), '\\', '/');
#endif
    std::string out;
    if (!text.empty() && text.front() == '/') out = "/";
    std::size_t start = 0;
    // Running up to and including the size handles the part after the last slash; `start` then
    // becomes size + 1 and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(start, end - start);
        if (!part.empty() && part != ".") {
            // The root's own slash already separates, so "/a" does not become "//a".
            if (!out.empty() && out.back() != '/') out += '/';
            out += part;
        }
        start = end + 1;
    }
    // Input that is empty or only "." parts leaves nothing, and names the current folder.
    return out.empty() ? "." : out;
}

namespace {

// Name order ignoring letter case ("a2.WAV", "b.wav", "Zed.wav"), as a case-ignoring file system
// lists a folder; names equal but for case follow in byte order.
bool comes_before(const std::string& a, const std::string& b) {
    const std::string lower_a = to_lower(a);
    const std::string lower_b = to_lower(b);
    // The byte-order tie-break keeps the order of "A.wav" and "a.wav" fixed, whatever order the
    // folder listing gave them in.
    return lower_a != lower_b ? lower_a < lower_b : a < b;
}

}  // namespace

std::vector<std::string> list_folder_audio_files(const std::string& folder,
                                                 std::error_code* error_out) {
    // One group per extension, each in name order: the order a case-ignoring file system that
    // lists folders by name gives to the "*.wav", "*.flac", "*.m4a" patterns.
    std::array<std::vector<std::string>, kContainerExtensions.size()> groups;
    std::error_code error;
    // The error_code overloads do not throw on failure; a failed open or step ends the loop, and
    // the files found until then are still returned.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code type_error;
        // A folder named "live.wav" would otherwise pass the extension test below.
        if (it->is_directory(type_error)) continue;
        const std::string ext = lower_extension(it->path().string());
        for (std::size_t g = 0; g < kContainerExtensions.size(); ++g)
            if (ext == kContainerExtensions[g].extension) groups[g].push_back(it->path().string());
    }
    std::vector<std::string> files;
    for (auto& group : groups) {
        std::sort(group.begin(), group.end(), [](const std::string& a, const std::string& b) {
            return comes_before(fs::path(a).filename().string(), fs::path(b).filename().string());
        });
        files.insert(files.end(), group.begin(), group.end());
    }
    // Taken from the iteration alone; a failed type check of one entry is not reported as the
    // folder's error.
    if (error_out) *error_out = error;
    return files;
}

namespace {

// A folder's audio files, then, when recursive, those of each subfolder below `relative`.
void add_folder_files(const fs::path& folder, const fs::path& relative, bool recursive,
                      std::vector<ListCandidate>& candidates, std::vector<LeftOutPath>* left_out) {
    std::error_code error;
    // Files read before an error stay candidates even though the folder is also reported as left
    // out.
    for (std::string& file : list_folder_audio_files(folder.string(), &error))
        candidates.push_back({std::move(file), relative.generic_string()});
    if (error) {
        if (left_out)
            left_out->push_back({folder.string(), "cannot read folder: " + error.message()});
        return;
    }
    if (!recursive) return;
    std::vector<fs::path> subfolders;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code type_error;
        // Linked folders are not entered, since a link back to a parent would make the recursion
        // go round in circles.
        if (!it->is_symlink(type_error) && it->is_directory(type_error))
            subfolders.push_back(it->path());
    }
    std::sort(subfolders.begin(), subfolders.end(), [](const fs::path& a, const fs::path& b) {
        return comes_before(a.filename().string(), b.filename().string());
    });
    // `relative` grows by one name per level: below the given folder, "Artist" and then
    // "Artist/Album" are what its files carry as their subfolder.
    for (const fs::path& subfolder : subfolders)
        add_folder_files(subfolder, relative / subfolder.filename(), recursive, candidates,
                         left_out);
}

}  // namespace

// Candidates follow the order of `paths`, and nothing is dropped as a duplicate here. `left_out`
// may be null, in which case unusable paths vanish without a reason.
std::vector<ListCandidate> expand_input_paths(const std::vector<std::string>& paths,
                                              std::vector<LeftOutPath>* left_out, bool recursive) {
    std::vector<ListCandidate> candidates;
    for (const auto& path : paths) {
        std::error_code error;
        if (fs::is_directory(path, error)) {
            add_folder_files(path, {}, recursive, candidates, left_out);
        } else if (fs::is_regular_file(path, error)) {
            // A file given by itself is taken whatever its extension; the verdict on that comes
            // later.
            candidates.push_back({path, {}});
        } else if (left_out) {
            left_out->push_back({path, fs::exists(path, error) ? "not a file or folder"
                                                               : "no such file or folder"});
        }
    }
    return candidates;
}

// The path is normalized before inspection, so the accepted input carries the same text that
// is_listed compares.
InputVerdict inspect_input_candidate(const std::string& path, std::string subfolder) {
    if (!has_accepted_extension(path)) return {InputRejection::extension, std::nullopt};
    std::string listed = normalize_list_path(path);
    Result<StreamInfo> stream = inspect_stream(listed);
    const std::optional<FormatType> format = get_file_format_type(listed, stream);
    // A failed inspection is not by itself a rejection: a .wav or .flac still gets a format and
    // keeps its failure reason, while an .m4a needs a readable ALAC stream.
    if (!format) return {InputRejection::format, std::nullopt};
    return {InputRejection::none,
            AcceptedInput{{std::move(listed), std::move(stream), std::move(subfolder)}, *format}};
}

bool is_listed(const std::string& path, const ListedPaths& list) {
    return list.contains(normalize_list_path(path));
}

// The duplicate check comes before inspection, so a file already listed is not read again. The
// extension is tested first so that an unsupported name is rejected for that reason.
InputVerdict judge_input_candidate(const std::string& path, const ListedPaths& list,
                                   std::string subfolder) {
    if (has_accepted_extension(path) && is_listed(path, list))
        return {InputRejection::duplicate, std::nullopt};
    return inspect_input_candidate(path, std::move(subfolder));
}

std::string describe_rejection(InputRejection rejection) {
    switch (rejection) {
        case InputRejection::extension:
            return "unsupported extension";
        case InputRejection::duplicate:
            return "already in the list";
        case InputRejection::format:
            return "not a supported audio file";
        case InputRejection::none:
            break;
    }
    return "";
}

// A format is in the set only when it skips each of the given kinds: one kind it would convert
// keeps it out.
std::set<FormatType> formats_skipping_every_file(const std::vector<FormatType>& kinds) {
    const auto skips = [](FormatType format, FormatType kind) {
        // A format skips a kind when its `same_container` is the kind's container; one without
        // that value skips nothing by this test. CD WAV to CD WAV is a skip of its own.
        const std::optional<Container> same = format_facts(format).same_container;
        return (same && *same == format_facts(kind).container) ||
               (format == FormatType::cd_wav && kind == FormatType::cd_wav);
    };
    std::set<FormatType> skipping;
    for (const FormatFacts& format : kFormats)
        if (!kinds.empty() && std::all_of(kinds.begin(), kinds.end(), [&](FormatType kind) {
                return skips(format.type, kind);
            }))
            skipping.insert(format.type);
    return skipping;
}
