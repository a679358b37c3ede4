#pragma once

// The output file as the encoders write it: a plain descriptor, so that a failed write reports
// the operating system's own reason ("No space left on device").

#include <cstddef>
#include <string>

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
    long long tell() const;
    long long length() const;
    // Closes the file; a failure here (a delayed write error) throws too.
    void close();

  private:
    int fd_ = -1;
};
