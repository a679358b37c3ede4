/*
 * Gathers small writes in memory and passes them to a descriptor in large ones, turning failed
 * system calls into exceptions that carry errno. Gathered bytes belong at the descriptor's current
 * offset, so reading, seeking and measuring flush them first. Without close() they are lost, as
 * the destructor only releases the descriptor.
 */
#include "codecs/output_file.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void throw_errno() {
    throw std::system_error(errno, std::generic_category());
}

}  // namespace

OutputFile::OutputFile(const std::string& path)
    : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
    if (fd_ < 0) throw_errno();
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
}

void OutputFile::write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    // With 1,000,000 bytes gathered, 100,000 more would pass the 1,048,576 limit, so the old ones
    // go out first. That also keeps the order when a large write bypasses the buffer.
    if (pending_.size() + size > kBufferBytes) flush();
    if (size < kBufferBytes) {
        pending_.insert(pending_.end(), bytes, bytes + size);
        return;
    }
    write_through(bytes, size);
}

void OutputFile::flush() {
    write_through(pending_.data(), pending_.size());
    pending_.clear();
}

void OutputFile::write_through(const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd_, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw_errno();
        }
        // The system may take only part of the bytes; the loop goes on with the rest.
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

std::size_t OutputFile::read(void* data, std::size_t size) {
    flush();
    for (;;) {
        const ssize_t got = ::read(fd_, data, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) throw_errno();
    }
}

long long OutputFile::seek(long long offset, int whence) {
    flush();
    const off_t at = ::lseek(fd_, offset, whence);
    if (at < 0) throw_errno();
    return at;
}

long long OutputFile::tell() {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) throw_errno();
    return at + static_cast<long long>(pending_.size());
}

long long OutputFile::length() {
    flush();
    struct stat info {};
    if (::fstat(fd_, &info) != 0) throw_errno();
    return info.st_size;
}

void OutputFile::close() {
    flush();
    const int fd = fd_;
    // Cleared before closing, so the destructor cannot close the descriptor again if this throws.
    fd_ = -1;
    if (::close(fd) != 0) throw_errno();
}
