#include "tools/tool_runner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "common/text_encoding.h"
#include "common/text_util.h"
#include "conversion_stopped.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

bool is_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs(path);
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        // An empty PATH entry means the current folder.
        const std::filesystem::path dir = end > start ? dirs.substr(start, end - start) : ".";
        const std::string candidate = (dir / program).string();
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// How much of a child's standard error is kept: enough for its first messages, which name the
// cause, and its last ones.
constexpr std::size_t kErrorsKept = 16384;

// Cuts whole lines out of the middle of errors, so that it fits kErrorsKept again.
void keep_whole_lines(std::string& errors) {
    const std::size_t head = errors.rfind('\n', kErrorsKept / 2);
    const std::size_t tail = errors.find('\n', errors.size() - kErrorsKept / 2);
    if (head != std::string::npos && tail != std::string::npos && head < tail) {
        errors.erase(head + 1, tail - head);
        return;
    }
    // One line longer than half of what is kept: its end, from the next line on.
    errors.erase(0, errors.size() - kErrorsKept);
    const std::size_t next = errors.find('\n');
    errors.erase(0, next == std::string::npos ? 0 : next + 1);
}

int decode_wait_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

bool check_ffmpeg() {
    return is_on_path("ffmpeg") && is_on_path("ffprobe");
}

std::string tool_path_arg(const std::string& path) {
    return "file:" + path;
}

namespace {

// "[flac @ 0x55d0c1a2e640] [error] invalid residual": the component that spoke, at what level,
// and what it said.
struct LogLine {
    std::string component;  // empty for a line without the prefix
    std::string level;      // "error", "warning"...; a line without one continues the one before
    std::string text;
};

// Takes "[name] " off the front of text into name, where text starts so.
bool take_bracket(std::string& text, std::string& name) {
    if (text.size() < 3 || text.front() != '[') return false;
    const std::size_t close = text.find("] ");
    if (close == std::string::npos) return false;
    name = text.substr(1, close - 1);
    text.erase(0, close + 2);
    return true;
}

bool is_level(const std::string& name) {
    static const std::set<std::string> levels{"panic", "fatal",   "error", "warning",
                                              "info",  "verbose", "debug", "trace"};
    return levels.count(name) != 0;
}

LogLine split_log_line(std::string line, const std::string& level_before) {
    LogLine parsed{{}, level_before, std::move(line)};
    std::string text = parsed.text;
    std::string name;
    if (take_bracket(text, name) && !is_level(name)) {
        const std::size_t at = name.find(" @ ");
        if (at == std::string::npos) return parsed;  // brackets of the message itself
        parsed.component = name.substr(0, at);
        parsed.text = text;
    }
    std::string level;
    std::string rest = parsed.text;
    if (take_bracket(rest, level) && is_level(level)) {
        parsed.level = level;
        parsed.text = rest;
    }
    parsed.text = trim(parsed.text);
    return parsed;
}

bool is_error_level(const std::string& level) {
    return level == "error" || level == "fatal" || level == "panic";
}

bool is_picture_decoder(const std::string& component) {
    static const std::set<std::string> pictures{"png", "apng", "mjpeg", "jpeg",    "bmp",
                                                "gif", "tiff", "webp",  "jpeg2000"};
    return pictures.count(component) != 0;
}

bool starts_with(const std::string& text, const char* start) {
    return text.rfind(start, 0) == 0;
}

// ffmpeg's own lines that say only that a step failed, the cause having been said before.
bool is_wrapper(const std::string& text) {
    for (const char* wrapper :
         {"Error while decoding stream", "Error initializing output stream", "Conversion failed",
          "Error while processing the decoded data", "Error while filtering",
          "Failed to inject frame into filter network", "Task finished with error code",
          "Terminating thread with return code", "Error marking filters as finished"})
        if (starts_with(text, wrapper)) return true;
    return false;
}

// A decoder meeting a feature it lacks says so as a warning ("bps 33 is not implemented. Update
// your FFmpeg version..."), and ffmpeg's error that follows only says "Not yet implemented".
constexpr const char* kMissingFeature = " is not implemented. ";

std::optional<std::string> missing_feature(const std::string& text) {
    const std::size_t at = text.find(kMissingFeature);
    if (at == std::string::npos) return std::nullopt;
    return text.substr(0, at) + " is not implemented";
}

// The lines of a log that can say what went wrong: not a cover's decoder (the cover travels as
// bytes, never decoded) and not ffmpeg's notice that it left repeats out.
std::vector<LogLine> telling_lines(const std::string& errors) {
    std::vector<LogLine> lines;
    std::string level = "error";  // a log asked for errors only has no levels
    std::size_t start = 0;
    while (start < errors.size()) {
        std::size_t end = errors.find('\n', start);
        if (end == std::string::npos) end = errors.size();
        LogLine line = split_log_line(trim(errors.substr(start, end - start)), level);
        start = end + 1;
        level = line.level;
        if (line.text.empty() || is_picture_decoder(line.component) ||
            starts_with(line.text, "Last message repeated"))
            continue;
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

std::optional<std::string> ffmpeg_failure(int exit_status, const std::string& errors) {
    const std::vector<LogLine> lines = telling_lines(errors);
    const auto first_error = std::find_if(
        lines.begin(), lines.end(), [](const LogLine& line) { return is_error_level(line.level); });
    if (first_error == lines.end()) {
        if (exit_status != 0) return "ffmpeg exited with status " + std::to_string(exit_status);
        return std::nullopt;
    }
    if (!is_wrapper(first_error->text)) return first_error->text;
    for (auto line = lines.begin(); line != first_error; ++line)
        if (const auto feature = missing_feature(line->text)) return feature;
    return first_error->text;
}

ToolProcess::ToolProcess(const std::vector<std::string>& args, std::stop_token stop, Input input) {
    const bool feed_input = input == Input::fed;
    if (args.empty()) throw std::system_error(EINVAL, std::generic_category(), "empty command");
    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        const int saved = errno;
        close(out_pipe[0]);
        close(out_pipe[1]);
        throw std::system_error(saved, std::generic_category(), "pipe");
    }

    // The input goes through a socket rather than a pipe: sending with MSG_NOSIGNAL to a child
    // that has gone answers EPIPE instead of ending this process with SIGPIPE.
    int in_socket[2] = {-1, -1};
    if (feed_input && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_socket) != 0) {
        const int saved = errno;
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        throw std::system_error(saved, std::generic_category(), "socketpair");
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (feed_input)
        posix_spawn_file_actions_adddup2(&actions, in_socket[1], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // The child starts with no blocked signals and default handlers, whatever this process
    // (a front end that waits for interrupts on a thread, say) has set for itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (feed_input) close(in_socket[1]);
    if (rc != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        if (feed_input) close(in_socket[0]);
        throw std::system_error(rc, std::generic_category(), "Cannot start " + args[0]);
    }
    pid_ = pid;
    stdout_fd_ = out_pipe[0];
    stderr_fd_ = err_pipe[0];
    stdin_fd_ = in_socket[0];
    if (stop.stop_possible())
        on_stop_.emplace(std::move(stop), std::function<void()>([this] {
                             stopped_ = true;
                             kill_child();
                         }));
}

ToolProcess::~ToolProcess() {
    on_stop_.reset();
    if (pid_ > 0) {
        kill_child();
        try {
            reap();
        } catch (const std::exception&) {
            // Draining the pipes failed (poll did): nothing can be answered from a destructor,
            // but the killed child is still reaped.
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    if (stdout_fd_ >= 0) close(stdout_fd_);
    if (stderr_fd_ >= 0) close(stderr_fd_);
    close_input();
}

void ToolProcess::kill_child() {
    std::lock_guard lock(pid_mutex_);
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

std::size_t ToolProcess::read_some(char* buffer, std::size_t size) {
    // Waits until stdout has data or ends, draining stderr meanwhile so the child never blocks.
    while (stdout_fd_ >= 0) {
        pollfd fds[2] = {{stdout_fd_, POLLIN, 0}, {stderr_fd_, POLLIN, 0}};
        const nfds_t count = stderr_fd_ >= 0 ? 2 : 1;
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) drain_errors();
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got = ::read(stdout_fd_, buffer, size);
            if (got > 0) return static_cast<std::size_t>(got);
            if (got < 0 && errno == EINTR) continue;
            close(stdout_fd_);
            stdout_fd_ = -1;
        }
    }
    return 0;
}

void ToolProcess::drain_errors() {
    char buffer[4096];
    const ssize_t got = ::read(stderr_fd_, buffer, sizeof buffer);
    if (got > 0) {
        errors_.append(buffer, static_cast<std::size_t>(got));
        if (errors_.size() > kErrorsKept) keep_whole_lines(errors_);
    } else if (!(got < 0 && errno == EINTR)) {
        close(stderr_fd_);
        stderr_fd_ = -1;
    }
}

bool ToolProcess::write_input(const char* data, std::size_t size) {
    char discard[16384];
    while (size > 0) {
        if (stdin_fd_ < 0) return false;
        pollfd fds[3] = {{stdin_fd_, POLLOUT, 0}, {stderr_fd_, POLLIN, 0}, {stdout_fd_, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) drain_errors();
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got = ::read(stdout_fd_, discard, sizeof discard);
            if (got == 0 || (got < 0 && errno != EINTR)) {
                close(stdout_fd_);
                stdout_fd_ = -1;
            }
        }
        if (!(fds[0].revents & (POLLOUT | POLLHUP | POLLERR))) continue;
        const ssize_t sent = ::send(stdin_fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            data += sent;
            size -= static_cast<std::size_t>(sent);
        } else if (sent < 0 && errno != EINTR && errno != EAGAIN) {
            close_input();
            return false;
        }
    }
    return true;
}

void ToolProcess::close_input() {
    if (stdin_fd_ >= 0) close(stdin_fd_);
    stdin_fd_ = -1;
}

std::size_t ToolProcess::read(char* buffer, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const std::size_t got = read_some(buffer + filled, size - filled);
        if (got == 0) break;
        filled += got;
    }
    return filled;
}

int ToolProcess::wait() {
    const int status = reap();
    if (stopped_) throw_stopped();
    return status;
}

int ToolProcess::reap() {
    close_input();
    char discard[65536];
    while (read_some(discard, sizeof discard) > 0) {
    }
    while (stderr_fd_ >= 0) drain_errors();
    if (pid_ > 0) {
        // Wait without reaping first: a stop request may still send its signal, and the pid
        // must not be reused by then.
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 &&
               errno == EINTR) {
        }
        std::lock_guard lock(pid_mutex_);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        exit_status_ = decode_wait_status(status);
        pid_ = -1;
    }
    return exit_status_;
}

ToolResult run_tool(const std::vector<std::string>& args, bool raw_output, std::stop_token stop) {
    ToolProcess process(args, std::move(stop));
    ToolResult result;
    char buffer[65536];
    while (const std::size_t got = process.read(buffer, sizeof buffer))
        result.output.append(buffer, got);
    result.exit_status = process.wait();
    result.errors = process.errors();
    if (!raw_output) result.output = drop_invalid_utf8(result.output);
    return result;
}
