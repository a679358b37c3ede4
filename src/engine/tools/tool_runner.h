#pragma once

#include <atomic>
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
    std::string errors;    // standard error's first and last lines, where ffmpeg says what failed
};

// The ffmpeg options that make it log what ffmpeg_failure reads: warnings and errors, each line
// with its level.
inline constexpr const char* kFfmpegLogLevel = "level+warning";

// Why an ffmpeg run failed: the first error line (without the "[component @ address]" prefix and
// the level), or its exit status; none when it exited 0 and logged no error. Where that line is
// ffmpeg's own wrapper ("Error while decoding stream #0:0: ...", "Error initializing output
// stream 0:0 --"), a decoder's report of a feature it lacks before it is the reason ("bps 33 is
// not implemented"); repeat notices ("Last message repeated 3 times") never are. FFmpeg exits 0
// after decode errors, so the errors count as failures too; but not those of a picture decoder:
// FFmpeg decodes an embedded cover while it probes the file, and a damaged one says so although
// the audio is whole (the cover travels as bytes, never decoded).
std::optional<std::string> ffmpeg_failure(int exit_status, const std::string& errors);

// True only when both ffmpeg and ffprobe are found on PATH.
bool check_ffmpeg();

// A path as ffmpeg and ffprobe must see it: "file:" + path, so that a name beginning with "-" is
// not an option and "concat:a|b" is not a protocol.
std::string tool_path_arg(const std::string& path);

// Starts the program args[0] (looked up on PATH) and reads its standard output until the end.
// Throws std::system_error, with the operating system's message, when it cannot be started.
// A stop request ends the child, and the run then throws ConversionStopped.
ToolResult run_tool(const std::vector<std::string>& args, bool raw_output = false,
                    std::stop_token stop = {});

// A running child whose standard output the caller consumes incrementally, in blocks.
class ToolProcess {
  public:
    // Where the child's standard input comes from: /dev/null, or what write_input() gives.
    enum class Input { none, fed };

    // Throws std::system_error when the program cannot be started.
    explicit ToolProcess(const std::vector<std::string>& args, std::stop_token stop = {},
                         Input input = Input::none);
    ~ToolProcess();  // ends the child if it still runs, and waits for it
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    // Fills buffer with up to size bytes; fewer only at the end of the output. Returns the count.
    std::size_t read(char* buffer, std::size_t size);
    // Hands all of data to the child's standard input, draining its output meanwhile. False
    // when the child no longer reads (it ended or closed its input).
    bool write_input(const char* data, std::size_t size);
    // Ends the child's standard input, so it sees the end of its data.
    void close_input();
    // Reads the rest of the output (discarded) and waits for the exit. Returns the exit status;
    // throws ConversionStopped when a stop request ended the child.
    int wait();
    // The first and last lines of what the child wrote to standard error so far.
    const std::string& errors() const { return errors_; }

  private:
    int reap();
    std::size_t read_some(char* buffer, std::size_t size);
    void drain_errors();
    void kill_child();

    std::mutex pid_mutex_;  // the stop callback may run on another thread
    pid_t pid_ = -1;        // -1 once the child has been reaped
    int stdout_fd_ = -1;
    int stderr_fd_ = -1;
    int stdin_fd_ = -1;
    int exit_status_ = -1;
    std::atomic<bool> stopped_{false};  // the stop request ended the child
    std::string errors_;
    std::optional<std::stop_callback<std::function<void()>>> on_stop_;
};
