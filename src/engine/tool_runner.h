#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <sys/types.h>

// Runs ffmpeg and ffprobe as child processes: an argument vector, never a shell. Both pipes are
// drained with poll(), so a child that writes much to stderr never blocks.

struct ToolResult {
    int exit_status = -1;  // the exit code; 128 + signal number for a child ended by a signal
    std::string output;    // standard output; decoded as UTF-8 (bad bytes dropped) unless raw
};

// True only when both ffmpeg and ffprobe are found on PATH.
bool check_ffmpeg();

// A path as ffmpeg and ffprobe must see it: "file:" + path, so that a name beginning with "-" is
// not an option and "concat:a|b" is not a protocol.
std::string tool_path_arg(const std::string& path);

// Starts the program args[0] (looked up on PATH) and reads its standard output until the end.
// Throws std::system_error, with the operating system's message, when it cannot be started.
// A stop request ends the child (its exit status is then that of the signal).
ToolResult run_tool(const std::vector<std::string>& args, bool raw_output = false,
                    std::stop_token stop = {});

// A running child whose standard output the caller consumes incrementally, in blocks.
class ToolProcess {
  public:
    // Throws std::system_error when the program cannot be started.
    explicit ToolProcess(const std::vector<std::string>& args, std::stop_token stop = {});
    ~ToolProcess();  // ends the child if it still runs, and waits for it
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    // Fills buffer with up to size bytes; fewer only at the end of the output. Returns the count.
    std::size_t read(char* buffer, std::size_t size);
    // Reads the rest of the output (discarded) and waits for the exit. Returns the exit status.
    int wait();

  private:
    std::size_t read_some(char* buffer, std::size_t size);
    void kill_child();

    std::mutex pid_mutex_;  // the stop callback may run on another thread
    pid_t pid_ = -1;        // -1 once the child has been reaped
    int stdout_fd_ = -1;
    int stderr_fd_ = -1;
    int exit_status_ = -1;
    std::optional<std::stop_callback<std::function<void()>>> on_stop_;
};
