#include "output_naming.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

std::string output_extension(FormatType format) {
    return std::string(format_facts(format).extension);
}

std::string first_candidate_name(const std::string& stem, FormatType format) {
    return stem + std::string(format_facts(format).suffix) + output_extension(format);
}

std::string numbered_candidate_name(const std::string& stem, FormatType format, int n) {
    return stem + std::string(format_facts(format).suffix) + "_" + std::to_string(n) +
           output_extension(format);
}

bool is_same_path(const fs::path& a, const fs::path& b) {
    return fs::absolute(a).lexically_normal() == fs::absolute(b).lexically_normal();
}

std::string candidate_name(const std::string& stem, FormatType format, int n) {
    return n <= 1 ? first_candidate_name(stem, format) : numbered_candidate_name(stem, format, n);
}

OutputCandidate find_free_output_path(const fs::path& folder, const fs::path& input_path,
                                      FormatType format, int from,
                                      const std::set<fs::path>* taken) {
    const std::string stem = input_path.stem().string();
    for (int number = from;; ++number) {
        fs::path candidate = folder / candidate_name(stem, format, number);
        // symlink_status: a dangling link still occupies the name.
        const bool free = !fs::exists(fs::symlink_status(candidate)) &&
                          !(taken && taken->contains(candidate.lexically_normal()));
        if (free || is_same_path(candidate, input_path)) return {std::move(candidate), number};
    }
}

bool reserve_output_path(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        throw std::system_error(errno, std::generic_category(), path.string());
    }
    ::close(fd);
    return true;
}
