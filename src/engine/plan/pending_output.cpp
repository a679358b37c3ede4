#include "plan/pending_output.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "destination/portable_names.h"
#include "plan/write_behind.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kHeldListStart = ".peldora-";
constexpr const char* kHeldListEnd = ".held";

[[noreturn]] void throw_errno() {
    throw std::system_error(errno, std::generic_category());
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `path` names the file open as `fd`.
bool names_file(const fs::path& path, int fd) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && same_file(held, named);
}

fs::path folder_of(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// An unnamed file in the folder, locked first and then linked to its name, so that nobody ever
// sees it unlocked. -1 where the file system has no unnamed files, or /proc is missing; errno
// is EEXIST when the name is taken.
int create_locked_unnamed(const fs::path& temporary) {
    const int fd = ::open(folder_of(temporary).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) errno = 0;
        return -1;
    }
    if (::flock(fd, LOCK_EX) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return fd;
    const int saved = errno;
    ::close(fd);
    errno = saved == ENOENT && fs::exists(folder_of(temporary)) ? 0 : saved;
    return -1;
}

// A write past a limit on the size of a file (RLIMIT_FSIZE) fails that file with EFBIG instead of
// ending the program with SIGXFSZ; ffmpeg, started from here, inherits that.
void prepare_the_process_for_outputs() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The path of `path` under the spelling its folder lists (the same name where it is listed so);
// none where the folder holds no such name.
std::optional<fs::path> listed_spelling(const fs::path& path) {
    const std::string wanted = path.filename().string();
    std::optional<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_of(path))) {
        const std::string name = entry.path().filename().string();
        if (name == wanted) return entry.path();
        if (!found && same_ignoring_case(name, wanted)) found = entry.path();
    }
    return found;
}

// A local file without a name, for an output on a FUSE destination: gone with its descriptor.
int open_local_file() {
    const fs::path folder = fs::temp_directory_path();
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // Where the local file system has no unnamed files: one with a name, removed at once.
    std::string name = (folder / ".peldora-output-XXXXXX").string();
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named < 0) throw_errno();
    ::unlink(name.c_str());
    return named;
}

void write_all(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw_errno();
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Copies all of `from` into `to` from its start, in order.
void copy_sequentially(int from, int to) {
    std::vector<char> buffer(std::size_t{1} << 20);
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(from, buffer.data(), buffer.size(), at);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw_errno();
        }
        if (got == 0) return;
        write_all(to, buffer.data(), static_cast<std::size_t>(got));
        at += got;
    }
}

// Created by name, then locked: only where unnamed files are not to be had.
int create_locked_named(const fs::path& temporary) {
    const int fd =
        ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return -1;
    // Another run may have taken it for a leftover before the lock: then the name is free again,
    // and the search goes on.
    if (::flock(fd, LOCK_EX) != 0 || !names_file(temporary, fd)) {
        ::close(fd);
        errno = EEXIST;
        return -1;
    }
    return fd;
}

// The lists of held outputs this process keeps, one per folder: a hidden file, locked from its
// creation to its removal, that names the held temporary files of the folder, one a line. It
// goes once no output of its folder is held.
class HoldLists {
  public:
    void add(const fs::path& temporary) {
        std::lock_guard lock(mutex_);
        const fs::path folder = folder_of(temporary);
        auto found = lists_.find(folder);
        if (found == lists_.end()) found = lists_.emplace(folder, create_list(folder)).first;
        const std::string line = temporary.filename().string() + "\n";
        try {
            write_all(found->second.fd, line.data(), line.size());
        } catch (...) {
            if (found->second.held == 0) close_list(found);
            throw;
        }
        ++found->second.held;
    }

    void remove(const fs::path& temporary) noexcept {
        std::lock_guard lock(mutex_);
        const auto found = lists_.find(folder_of(temporary));
        if (found != lists_.end() && --found->second.held == 0) close_list(found);
    }

  private:
    struct List {
        fs::path path;
        int fd = -1;
        std::size_t held = 0;
    };

    static List create_list(const fs::path& folder) {
        std::random_device random;
        for (;;) {
            char name[64];
            std::snprintf(name, sizeof name, "%s%ld-%08x%s", kHeldListStart,
                          static_cast<long>(::getpid()), random(), kHeldListEnd);
            const fs::path path = folder / name;
            errno = 0;
            int fd = create_locked_unnamed(path);
            if (fd < 0 && errno == 0) fd = create_locked_named(path);
            if (fd >= 0) return {path, fd, 0};
            if (errno != EEXIST) throw_errno();
        }
    }

    // Removed while still locked, so that no other run ever sees it unlocked.
    void close_list(std::map<fs::path, List>::iterator list) noexcept {
        ::unlink(list->second.path.c_str());
        ::close(list->second.fd);
        lists_.erase(list);
    }

    std::mutex mutex_;
    std::map<fs::path, List> lists_;
};

HoldLists& hold_lists() {
    static HoldLists lists;
    return lists;
}

// Whether a locked list of held outputs in the temporary file's folder names it. A list nobody
// holds locked is a killed run's: with remove_leftover it is removed.
bool listed_as_held(const fs::path& temporary, bool remove_leftover) {
    const std::string wanted = temporary.filename().string();
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_of(temporary))) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kHeldListStart) || !name.ends_with(kHeldListEnd)) continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
            if (remove_leftover && names_file(entry.path(), fd)) ::unlink(entry.path().c_str());
            ::close(fd);
            continue;
        }
        std::string listed;
        char buffer[4096];
        for (ssize_t got = 0; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;
            listed.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fd);
        // Where case is ignored, the spelling looked up may be another one of the name listed.
        for (std::size_t at = 0, end = 0; at < listed.size(); at = end + 1) {
            end = std::min(listed.find('\n', at), listed.size());
            if (same_ignoring_case(listed.substr(at, end - at), wanted)) return true;
        }
    }
    return false;
}

// A named local file in the temporary folder holding a copy of `local`, for a held output on a
// FUSE destination; its descriptor is closed. Throws std::system_error.
fs::path keep_local_by_name(int local) {
    std::string name = (fs::temp_directory_path() / ".peldora-held-XXXXXX").string();
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named < 0) throw_errno();
    try {
        copy_sequentially(local, named);
    } catch (...) {
        ::unlink(name.c_str());
        ::close(named);
        throw;
    }
    ::close(named);
    return name;
}

}  // namespace

fs::path temporary_path_for(const fs::path& final_path) {
    const std::string final_name = final_path.filename().string();
    std::string name = ".";
    name.append(final_name).append(".part");
    // Within 255 bytes the name fits every file system, whichever way it counts.
    if (name.size() <= kNameLimit) return final_path.parent_path() / name;
    // A name that fits only as it is: the start of it and a digest of the whole, the same in
    // every run, so that runs see each other's reservations. The digest is of the name in one
    // case, so that where case is ignored the spellings of one name meet. Characters a
    // destination may refuse are kept, so that it refuses the temporary name as it would the
    // final one.
    std::uint64_t digest = 14695981039346656037ULL;  // FNV-1a
    for (const char c : final_name) {
        digest ^= static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        digest *= 1099511628211ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
    const std::string tail = replaced_characters(final_name) + "~" + hex + ".part";
    return final_path.parent_path() /
           (shortened_to_fit("." + final_name, tail, NameLimit::bytes_255) + tail);
}

bool is_output_name_free(const fs::path& final_path, bool remove_leftover) {
    // symlink_status: a dangling link still occupies the name. Where case is ignored, a name in
    // another case is found too.
    if (fs::exists(fs::symlink_status(final_path))) return false;
    fs::path temporary = temporary_path_for(final_path);
    struct stat found {};
    if (::lstat(temporary.c_str(), &found) != 0) {
        if (errno == ENOENT) return true;
        // Any other reason (a file where the folder should be, a name too long) holds for every
        // name of the folder.
        throw std::system_error(errno, std::generic_category());
    }
    // Opened under the spelling the folder lists: where case is ignored, a FUSE file system may
    // keep a node per spelling, and the lock of a running conversion is not seen through another.
    if (std::optional<fs::path> listed = listed_spelling(temporary)) temporary = std::move(*listed);
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        // A temporary file this process may not open (a link, another user's) is not judged.
        if (errno == ELOOP || errno == EACCES || errno == EPERM) return false;
        throw std::system_error(errno, std::generic_category());
    }
    // Unlocked, it may still be held by a running conversion, which lists it; the lock taken here
    // keeps that conversion from taking it back while it is looked up.
    const bool leftover =
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && !listed_as_held(temporary, remove_leftover);
    // Removed only while locked and still under that name, so never a newer run's file.
    if (leftover && remove_leftover && names_file(temporary, fd)) ::unlink(temporary.c_str());
    ::close(fd);
    return leftover;
}

std::optional<PendingOutput> PendingOutput::reserve(const fs::path& final_path,
                                                    const Destination& destination) {
    prepare_the_process_for_outputs();
    fs::path temporary = temporary_path_for(final_path);
    errno = 0;
    int fd = create_locked_unnamed(temporary);
    if (fd < 0 && errno == 0) fd = create_locked_named(temporary);
    if (fd < 0) {
        if (errno == EEXIST) return std::nullopt;
        throw_errno();
    }
    return PendingOutput(std::move(temporary), fd, destination);
}

PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : temporary_(std::move(other.temporary_)),
      fd_(other.fd_),
      destination_(std::move(other.destination_)),
      held_(other.held_),
      held_as_(other.held_as_),
      working_(std::move(other.working_)),
      local_fd_(other.local_fd_),
      local_name_(std::move(other.local_name_)),
      flushed_(other.flushed_),
      written_behind_(other.written_behind_),
      write_behind_error_(other.write_behind_error_) {
    other.fd_ = -1;
    other.held_ = false;
    other.written_behind_ = false;
    other.local_fd_ = -1;
    other.local_name_.clear();
}

PendingOutput& PendingOutput::operator=(PendingOutput&& other) noexcept {
    if (this != &other) {
        discard();
        temporary_ = std::move(other.temporary_);
        fd_ = other.fd_;
        destination_ = std::move(other.destination_);
        held_ = other.held_;
        held_as_ = other.held_as_;
        working_ = std::move(other.working_);
        local_fd_ = other.local_fd_;
        local_name_ = std::move(other.local_name_);
        flushed_ = other.flushed_;
        written_behind_ = other.written_behind_;
        write_behind_error_ = other.write_behind_error_;
        other.fd_ = -1;
        other.held_ = false;
        other.written_behind_ = false;
        other.local_fd_ = -1;
        other.local_name_.clear();
    }
    return *this;
}

PendingOutput::~PendingOutput() {
    discard();
}

bool PendingOutput::still_named() const {
    return fd_ >= 0 && names_file(temporary_, fd_);
}

void PendingOutput::hold() noexcept {
    if (fd_ < 0) return;
    struct stat held {};
    if (::fstat(fd_, &held) != 0) return;
    try {
        // Copied by name before anything changes, so that a failure leaves the output open.
        const fs::path local = local_fd_ >= 0 ? keep_local_by_name(local_fd_) : fs::path();
        try {
            // Listed before the lock goes: no other run ever sees it unlocked and unlisted.
            hold_lists().add(temporary_);
        } catch (...) {
            if (!local.empty()) ::unlink(local.c_str());
            throw;
        }
        if (!local.empty()) {
            ::close(local_fd_);
            local_fd_ = -1;
            local_name_ = local;
            working_ = local;
        }
    } catch (...) {
        return;
    }
    held_as_ = held;
    stop_write_behind();
    ::close(fd_);
    fd_ = -1;
    held_ = true;
}

void PendingOutput::take_back() {
    if (!held_) return;
    const int fd = ::open(temporary_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            throw std::runtime_error("another program removed the temporary output");
        throw_errno();
    }
    struct stat found {};
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &found) != 0) {
        const int saved = errno;
        ::close(fd);
        throw std::system_error(saved, std::generic_category());
    }
    if (!same_file(found, held_as_) || found.st_ctim.tv_sec != held_as_.st_ctim.tv_sec ||
        found.st_ctim.tv_nsec != held_as_.st_ctim.tv_nsec) {
        ::close(fd);
        throw std::runtime_error("another program replaced the temporary output");
    }
    fd_ = fd;
    held_ = false;
    hold_lists().remove(temporary_);
}

const fs::path& PendingOutput::working_path() {
    if (fd_ < 0 && !held_) throw std::logic_error("the output was committed or discarded already");
    take_back();
    if (!working_.empty()) return working_;
    // Other programs (ffmpeg) write the local file too, by its name in this process's /proc.
    if (destination_.fuse && fs::exists("/proc/self/fd")) {
        local_fd_ = open_local_file();
        working_ = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(local_fd_);
    } else {
        working_ = temporary_;
        watch_write_behind(fd_);
        written_behind_ = true;
    }
    return working_;
}

void PendingOutput::flush() {
    if (fd_ < 0 && !held_) throw std::logic_error("the output was committed or discarded already");
    take_back();
    if (flushed_) return;
    if (!local_name_.empty() && local_fd_ < 0) {
        local_fd_ = ::open(local_name_.c_str(), O_RDONLY | O_CLOEXEC);
        if (local_fd_ < 0) throw_errno();
    }
    if (local_fd_ >= 0) {
        struct stat local {};
        if (::fstat(local_fd_, &local) != 0) throw_errno();
        const std::optional<std::uintmax_t>& largest = destination_.largest_file;
        if (largest && static_cast<std::uintmax_t>(local.st_size) > *largest)
            throw std::runtime_error(file_size_limit_reason(*largest));
        try {
            copy_sequentially(local_fd_, fd_);
        } catch (const std::system_error& failure) {
            if (largest && failure.code().value() == EFBIG)
                throw std::runtime_error(file_size_limit_reason(*largest));
            throw;
        }
        ::close(local_fd_);
        local_fd_ = -1;
        remove_local_name();
    }
    stop_write_behind();
    if (write_behind_error_ != 0)
        throw std::system_error(write_behind_error_, std::generic_category());
    if (::fsync(fd_) != 0) throw_errno();
    working_ = temporary_;
    flushed_ = true;
}

std::optional<std::string> PendingOutput::size_limit_reached() const {
    const std::optional<std::uintmax_t>& largest = destination_.largest_file;
    struct stat written {};
    const fs::path& path = working_.empty() ? temporary_ : working_;
    if (!largest || ::stat(path.c_str(), &written) != 0 ||
        static_cast<std::uintmax_t>(written.st_size) < *largest)
        return std::nullopt;
    return file_size_limit_reason(*largest);
}

bool PendingOutput::rename_if_free(const fs::path& final_path) {
    // Two runs never meet here: a name whose temporary file another run holds locked is never
    // chosen. Only another program making this very name between the look and the rename could
    // lose its file. The look goes by the name: where the file system ignores case, that finds a
    // name in any case.
    if (fs::exists(fs::symlink_status(final_path))) return false;
    if (::rename(temporary_.c_str(), final_path.c_str()) != 0) throw_errno();
    return true;
}

bool PendingOutput::commit(const fs::path& final_path) {
    if (fd_ < 0 && !held_) throw std::logic_error("the output was committed or discarded already");
    flush();
    if (!still_named()) throw std::runtime_error("another program replaced the temporary output");
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE) !=
        0) {
        if (errno == EEXIST) return false;
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) throw_errno();
        // A file system without the no-replace rename: a new link never replaces a file either.
        if (::link(temporary_.c_str(), final_path.c_str()) == 0) {
            ::unlink(temporary_.c_str());
        } else {
            if (errno == EEXIST) return false;
            // FAT, exFAT and most FUSE file systems have neither.
            if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) throw_errno();
            if (!rename_if_free(final_path)) return false;
        }
    }
    // The new name reaches the disk too; some file systems cannot flush a folder.
    const int folder = ::open(folder_of(final_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int flushed = folder >= 0 ? ::fsync(folder) : -1;
    const int saved = errno;
    if (folder >= 0) ::close(folder);
    if (flushed != 0 && saved != EINVAL && saved != EROFS) {
        ::unlink(final_path.c_str());
        release();
        throw std::system_error(saved, std::generic_category());
    }
    release();
    return true;
}

void PendingOutput::discard() noexcept {
    if (held_) {
        try {
            take_back();
        } catch (...) {
            // Not the file it left, or gone: nothing of this output's is left to remove there.
            held_ = false;
            hold_lists().remove(temporary_);
        }
    }
    if (still_named()) ::unlink(temporary_.c_str());
    release();
}

void PendingOutput::stop_write_behind() noexcept {
    if (!written_behind_) return;
    if (const int error = forget_write_behind(fd_); error != 0) write_behind_error_ = error;
    written_behind_ = false;
}

void PendingOutput::release() noexcept {
    stop_write_behind();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (local_fd_ >= 0) ::close(local_fd_);
    local_fd_ = -1;
    remove_local_name();
}

void PendingOutput::remove_local_name() noexcept {
    if (!local_name_.empty()) ::unlink(local_name_.c_str());
    local_name_.clear();
}
