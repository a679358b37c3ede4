#pragma once

// The file readers take paths, so each input is written to a file first: one file of a fixed
// name in a folder of this process's own, in memory (/dev/shm) where there is one.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

class ScratchFile {
  public:
    // The file's name carries the extension the readers choose the container by.
    explicit ScratchFile(const std::string& file_name);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Replaces the file's bytes with the input; answers the file's path.
    const std::string& write(const std::uint8_t* data, std::size_t size);
    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    std::string path_;
};
