/*
 * Keeps one input file per process: the constructor makes a folder named after the process id,
 * each write replaces the file's bytes, and the destructor removes the folder with all it holds.
 */
#include "scratch_file.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

fs::path scratch_root() {
    std::error_code error;
    if (fs::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir && *tmpdir ? fs::path(tmpdir) : fs::temp_directory_path();
}

}  // namespace

// folder_ is declared before path_, so it is ready when path_ is built from it.
ScratchFile::ScratchFile(const std::string& file_name)
    : folder_(scratch_root() / ("peldora-fuzz-" + std::to_string(::getpid()))),
      path_((folder_ / file_name).string()) {
    fs::create_directories(folder_);
}

ScratchFile::~ScratchFile() {
    std::error_code error;
    // Given an error_code, a failed removal does not throw out of the destructor.
    fs::remove_all(folder_, error);
}

const std::string& ScratchFile::write(const std::uint8_t* data, std::size_t size) {
    std::ofstream file(path_, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path_;
}
