#pragma once

// An output is a transaction: it is written under a hidden temporary name beside its final name
// (".song.flac.part" for "song.flac"), which is created exclusively and held with an exclusive
// lock (flock) for as long as it is written. Only when it is whole is it flushed to disk and
// renamed to its final name, never over a file; so no interruption, however hard, leaves a part
// of an output under its final name. An output that waits whole (for its album's values, its
// image's end) lets go of its descriptor and is named instead in a hidden list of the running
// conversion (".peldora-<pid>-<random>.held" in its folder), locked for as long as it names any.
// A temporary file nobody holds locked, and no locked list names, is the leftover of an
// interrupted run: the free-name search removes it when it needs the name, and a list nobody
// holds locked with it.

#include <filesystem>
#include <optional>
#include <string>

#include <sys/stat.h>

#include "destination/destination.h"

// ".song.flac.part" beside "song.flac". Where that would pass 255 bytes, the start of it with a
// digest of the whole name (".<start of the name><its characters that portable names replace>~<16
// hex digits>.part"), so that any final name that fits has a temporary name that fits too.
std::filesystem::path temporary_path_for(const std::filesystem::path& final_path);

// Whether an output may be given this final name: neither the file nor a temporary file that a
// running conversion holds locked or lists as held is there. A leftover temporary file does not
// take the name; with remove_leftover it is removed (a dry run leaves it). A temporary file is
// looked at under the spelling the folder lists, never through another one where case is ignored.
// Throws std::system_error (std::filesystem::filesystem_error is one) when the folder cannot be
// looked at.
bool is_output_name_free(const std::filesystem::path& final_path, bool remove_leftover);

class PendingOutput {
  public:
    // Creates and locks the temporary file of final_path, on the destination that holds it; none
    // when another conversion's temporary file holds that name already. Throws std::system_error
    // for any other failure.
    static std::optional<PendingOutput> reserve(const std::filesystem::path& final_path,
                                                const Destination& destination = {});

    PendingOutput(PendingOutput&& other) noexcept;
    PendingOutput& operator=(PendingOutput&& other) noexcept;
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;
    ~PendingOutput();  // removes the temporary file unless it was committed

    const std::filesystem::path& temporary_path() const { return temporary_; }

    // Lets go of the descriptor while the whole output waits: the temporary file stays, named
    // in this process's list of held files in its folder, and the next use of the output takes
    // it back, locked again, as long as it is still the file it left. On a FUSE destination the
    // local file gets a name in the temporary folder meanwhile. Where the list cannot be
    // written, the output simply stays open.
    void hold() noexcept;

    // Where every writer writes, until flush(): the temporary file, or on a FUSE destination a
    // local file without a name (gone however the program ends), since FUSE file systems may
    // store writes that go back in a file wrongly, or refuse them. Throws std::system_error.
    const std::filesystem::path& working_path();

    // Copies a local file into the temporary file in one sequential pass, and flushes that to
    // disk: from then on the temporary file holds the output, as a new reader sees it. Throws
    // std::system_error with the reason, or std::runtime_error where the output is larger than
    // the destination holds.
    void flush();

    // Flushes (unless flush() did), gives the file final_path, never replacing a file, and
    // flushes the folder. False when final_path exists (another program made it meanwhile): the
    // file then keeps its temporary name. Throws std::system_error with the reason for any other
    // failure.
    bool commit(const std::filesystem::path& final_path);

    // Where a write failed because the working file reached the destination's largest file:
    // the reason that says so.
    std::optional<std::string> size_limit_reached() const;

    // Removes the temporary file (a failure, a cancel) and lets go of the lock.
    void discard() noexcept;

  private:
    PendingOutput(std::filesystem::path temporary, int fd, Destination destination)
        : temporary_(std::move(temporary)), fd_(fd), destination_(std::move(destination)) {}
    // Whether the temporary name still names the file this holds locked.
    bool still_named() const;
    // Opens and locks a held output's temporary file again. Throws std::system_error, or
    // std::runtime_error where another file took its name.
    void take_back();
    // Renames where the file system has neither the no-replace rename nor hard links.
    bool rename_if_free(const std::filesystem::path& final_path);
    void release() noexcept;
    void remove_local_name() noexcept;
    // Stops the flushing behind the writers, keeping the error of a flush that failed for
    // flush() to throw.
    void stop_write_behind() noexcept;

    std::filesystem::path temporary_;
    int fd_ = -1;  // holds the lock; -1 while held, and once committed or discarded
    Destination destination_;
    bool held_ = false;
    // The held temporary file as it was left, to know it again: its device, its inode (which a
    // new file may get again once it is free) and the time of its last change.
    struct stat held_as_ {};
    std::filesystem::path working_;     // empty until asked for
    int local_fd_ = -1;                 // the local file a FUSE destination's output is written in
    std::filesystem::path local_name_;  // that file's name while the output is held
    bool flushed_ = false;
    bool written_behind_ = false;  // the temporary file is flushed behind its writers
    int write_behind_error_ = 0;
};
