#pragma once

// An output is a transaction: it is written under a hidden temporary name beside its final name
// (".song.flac.part" for "song.flac"), which is created exclusively and held with an exclusive
// lock (flock) for as long as it is written. Only when it is whole is it flushed to disk and
// renamed to its final name, never over a file; so no interruption, however hard, leaves a part
// of an output under its final name. A temporary file nobody holds locked is the leftover of an
// interrupted run: the free-name search removes it when it needs the name.

#include <filesystem>
#include <optional>

// ".song.flac.part" beside "song.flac". Where that would pass 255 bytes, the start of it with a
// digest of the whole name (".<start of the name><its characters that portable names replace>~<16
// hex digits>.part"), so that any final name that fits has a temporary name that fits too.
std::filesystem::path temporary_path_for(const std::filesystem::path& final_path);

// Whether an output may be given this final name: neither the file nor a temporary file that a
// running conversion holds locked is there. A leftover temporary file does not take the name;
// with remove_leftover it is removed (a dry run leaves it). Throws std::system_error
// (std::filesystem::filesystem_error is one) when the folder cannot be looked at.
bool is_output_name_free(const std::filesystem::path& final_path, bool remove_leftover);

class PendingOutput {
  public:
    // Creates and locks the temporary file of final_path; none when another conversion's
    // temporary file holds that name already. Throws std::system_error for any other failure.
    static std::optional<PendingOutput> reserve(const std::filesystem::path& final_path);

    PendingOutput(PendingOutput&& other) noexcept;
    PendingOutput& operator=(PendingOutput&& other) noexcept;
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;
    ~PendingOutput();  // removes the temporary file unless it was committed

    // Where every writer writes.
    const std::filesystem::path& temporary_path() const { return temporary_; }

    // Flushes the file to disk, gives it final_path, never replacing a file, and flushes the
    // folder. False when final_path exists (another program made it meanwhile): the file then
    // keeps its temporary name. Throws std::system_error with the reason for any other failure.
    bool commit(const std::filesystem::path& final_path);

    // Removes the temporary file (a failure, a cancel) and lets go of the lock.
    void discard() noexcept;

  private:
    PendingOutput(std::filesystem::path temporary, int fd)
        : temporary_(std::move(temporary)), fd_(fd) {}
    // Whether the temporary name still names the file this holds locked.
    bool still_named() const;
    void release() noexcept;

    std::filesystem::path temporary_;
    int fd_ = -1;  // holds the lock; -1 once committed or discarded
};
