/*
 * Answers whether a folder can take outputs, with none for yes and otherwise the reason in words,
 * either by creating it with its parents or, creating nothing, by examining its nearest existing
 * ancestor.
 */
#include "engine/output_folder.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "destination/name_refusal.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileInTheWay = "a file of that name is in the way";

}  // namespace

std::optional<std::string> create_output_folder(const std::string& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (!error && fs::is_directory(folder, error)) return std::nullopt;
    if (!error) return kFileInTheWay;
    if (const auto refused = refused_names(error.value(), folder)) return refusal_text(*refused);
    return error.message();
}

std::optional<std::string> output_folder_problem(const std::string& folder) {
    std::error_code error;
    fs::path existing = fs::absolute(folder, error).lexically_normal();
    if (error) return error.message();
    bool missing = false;
    while (!fs::exists(existing, error)) {
        if (error) return error.message();
        // The root has no parent to go on to, so the climb must end here.
        if (!existing.has_relative_path()) break;
        existing = existing.parent_path();
        missing = true;
    }
    if (!fs::is_directory(existing, error)) return error ? error.message() : kFileInTheWay;
    // Rights matter here only when folders must be made: for "/a/b/c" with just "/a" present, "/a"
    // is asked.
    if (missing && ::access(existing.c_str(), W_OK | X_OK) != 0)
        return std::error_code(errno, std::generic_category()).message();
    return std::nullopt;
}
