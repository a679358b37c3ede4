#pragma once

// The output file as the encoders write it: a plain descriptor, so that a failed write reports
// the operating system's own reason ("No space left on device"), with writes gathered into large
// ones (the encoders write a few kilobytes at a time).

#include <cstddef>
#include <string>
#include <vector>

class OutputFile {
  public:
    // Opens the path the driver reserved for writing, emptying it. Throws std::system_error.
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Each throws std::system_error whose message is the system's reason.
    void write(const void* data, std::size_t size);
    std::size_t read(void* data, std::size_t size);
    long long seek(long long offset, int whence);
    long long tell();
    long long length();
    // Writes what is gathered and closes the file; a failure here throws too.
    void close();

  private:
    static constexpr std::size_t kBufferBytes = 1 << 20;

    void flush();
    void write_through(const char* bytes, std::size_t size);

    int fd_ = -1;
    std::vector<char> pending_;
};
