/*
 * Runs the command-line program through sh, which changes into the folder first, so the test
 * process keeps its own working directory. Arguments reach the shell as positional parameters and
 * not as script text, so spaces and quotes in them survive.
 */
#include "cli_run.h"

#include <spawn.h>
#include <unistd.h>

#include "support/fixtures.h"
#include "tools/tool_runner.h"

extern char** environ;

CliRun run_cli(const std::filesystem::path& folder, std::vector<std::string> args,
               bool unprivileged) {
    const std::filesystem::path err_file = folder / ".stderr";
    // $0 is the error file and $1 the folder; after the shift, "$@" is the command alone.
    std::vector<std::string> command = {"sh", "-c", R"(cd "$1" && shift && exec "$@" 2>"$0")",
                                        err_file.string(), folder.string()};
    // The shell has opened the error file as root before setpriv drops the rights, so the capture
    // works even where "nobody" may not write.
    if (unprivileged && geteuid() == 0)
        command.insert(command.end(),
                       {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    command.emplace_back(PELDORA_CLI);
    command.insert(command.end(), args.begin(), args.end());
    const ToolResult result = run_tool(command, true);
    CliRun run{result.exit_status, result.output, fixtures::read_bytes(err_file)};
    std::filesystem::remove(err_file);
    return run;
}

pid_t start_cli(const std::filesystem::path& folder, const std::vector<std::string>& args) {
    std::vector<std::string> command = {"sh", "-c", R"(cd "$0" && exec "$@" >/dev/null 2>&1)",
                                        folder.string(), PELDORA_CLI};
    command.insert(command.end(), args.begin(), args.end());
    // The pointers lead into command's strings, so command must not change from here on.
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (std::string& arg : command) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The shell execs the program, so this process id is the program's own and a signal sent to it
    // reaches the program. The answer is -1 when the shell cannot be started.
    return posix_spawnp(&pid, "sh", nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}
