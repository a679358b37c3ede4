#include "cli_run.h"

#include <unistd.h>

#include "support/fixtures.h"
#include "tool_runner.h"

CliRun run_cli(const std::filesystem::path& folder, std::vector<std::string> args,
               bool unprivileged) {
    const std::filesystem::path err_file = folder / ".stderr";
    std::vector<std::string> command = {"sh", "-c", R"(cd "$1" && shift && exec "$@" 2>"$0")",
                                        err_file.string(), folder.string()};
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
