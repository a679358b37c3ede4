/*
 * One detached background thread flushes growing files to disk, so that little is left unwritten
 * when each is finished. Watching a descriptor puts an entry on a shared list and wakes the
 * thread, which copies the list under its mutex and flushes outside it, so a slow disk does not
 * hold up the list. Each entry has its own lock for its flush state, and forgetting takes the two
 * locks one after the other, never together.
 */
#include "plan/write_behind.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Large enough that a file system's journal is not made to commit for every few blocks written.
constexpr off_t kStep = off_t{16} << 20;
// The pause between two looks at the file sizes; a newly watched file can cut it short.
constexpr auto kLook = std::chrono::milliseconds(25);

struct Watched {
    explicit Watched(int descriptor) : fd(descriptor) {}
    int fd;
    std::mutex busy;  // held while the file is flushed; forgetting waits for it
    // The size seen just before the last successful flush, from which the next step is counted.
    off_t flushed = 0;
    int error = 0;
    bool forgotten = false;
};

class WriteBehind {
  public:
    void watch(int fd) {
        const std::lock_guard lock(mutex_);
        watched_.push_back(std::make_shared<Watched>(fd));
        if (!started_) {
            std::thread([this] { run(); }).detach();
            started_ = true;
        }
        wake_.notify_one();
    }

    int forget(int fd) {
        std::shared_ptr<Watched> entry;
        {
            const std::lock_guard lock(mutex_);
            const auto found =
                std::find_if(watched_.begin(), watched_.end(),
                             [fd](const auto& watched) { return watched->fd == fd; });
            if (found == watched_.end()) return 0;
            entry = *found;
            watched_.erase(found);
        }
        // The thread may still hold this entry in its copy of the list. Taking the lock waits out
        // a running flush, and the mark then keeps the thread off a descriptor number that may be
        // closed and reused.
        const std::lock_guard lock(entry->busy);
        entry->forgotten = true;
        return entry->error;
    }

  private:
    void run() {
        for (;;) {
            std::vector<std::shared_ptr<Watched>> now;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !watched_.empty(); });
                wake_.wait_for(lock, kLook);
                // Copying the shared pointers keeps an entry alive for this round even when it is
                // forgotten meanwhile.
                now = watched_;
            }
            for (const auto& entry : now) flush_if_grown(*entry);
        }
    }

    static void flush_if_grown(Watched& entry) {
        const std::lock_guard lock(entry.busy);
        if (entry.forgotten || entry.error != 0) return;
        struct stat now {};
        // With 20 MiB flushed, the next flush comes once the file has reached 36 MiB.
        if (::fstat(entry.fd, &now) != 0 || now.st_size < entry.flushed + kStep) return;
        if (::fdatasync(entry.fd) != 0) {
            // These two codes mean that the descriptor does not support syncing, not that data was
            // lost, so they are not reported. Any other error is kept for the caller and ends the
            // flushing of this file.
            if (errno != EINVAL && errno != EROFS) entry.error = errno;
            return;
        }
        entry.flushed = now.st_size;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<Watched>> watched_;
    bool started_ = false;
};

// Never destroyed: its thread may still wait on it while the program exits.
WriteBehind& write_behind() {
    static auto* const shared = new WriteBehind;
    return *shared;
}

}  // namespace

void watch_write_behind(int fd) {
    write_behind().watch(fd);
}

int forget_write_behind(int fd) noexcept {
    return write_behind().forget(fd);
}
