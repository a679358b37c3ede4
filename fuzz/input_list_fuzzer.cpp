// The input list's path rules over any path text, and a folder listing over any file name.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/input_list_rules.h"
#include "scratch_file.h"

namespace fs = std::filesystem;

namespace {

void check_path_rules(const std::string& path) {
    const std::string listed = normalize_list_path(path);
    // Normalising is done once for good: the stored form stays as it is, holds no empty or "."
    // part, and the list finds a path by its stored form.
    if (listed.empty() || normalize_list_path(listed) != listed) __builtin_trap();
    if (listed.find("//") != std::string::npos || listed.find("/./") != std::string::npos)
        __builtin_trap();
    if (!is_listed(path, {listed})) __builtin_trap();
    if (has_accepted_extension(path) != container_of(path).has_value()) __builtin_trap();
}

// The input as one file name: no separator, no NUL, at most 255 bytes, not "." or "..".
std::string as_file_name(const std::string& text) {
    std::string name = text.substr(0, 255);
    for (char& c : name)
        if (c == '/' || c == '\0') c = '_';
    return name == "." || name == ".." ? "" : name;
}

// A folder holding one empty file of that name lists it exactly when its extension is accepted.
void check_folder_listing(const fs::path& folder, const std::string& name) {
    const fs::path file = folder / name;
    std::ofstream(file).close();
    const std::vector<ListCandidate> listed =
        expand_input_paths({folder.string()}, nullptr, /*recursive=*/true);
    const bool accepted = has_accepted_extension(name);
    if (listed.size() != (accepted ? 1U : 0U)) __builtin_trap();
    if (accepted) {
        const ListCandidate& only = listed.front();
        if (fs::path(only.path).filename() != name || !only.subfolder.empty()) __builtin_trap();
        judge_input_candidate(only.path, {});
    }
    fs::remove(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchFile scratch("unused");
    static const fs::path folder = scratch.folder() / "listing";
    static const bool made = fs::create_directories(folder);
    (void)made;
    const std::string text(reinterpret_cast<const char*>(data), size);
    check_path_rules(text);
    const std::string name = as_file_name(text);
    if (!name.empty()) check_folder_listing(folder, name);
    return 0;
}
