#pragma once

// The real peldora-cli, run as a person runs it.

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs peldora-cli in folder with the arguments; standard error is captured through a file.
// As root, `unprivileged` runs it as "nobody", for whom folder rights bind.
CliRun run_cli(const std::filesystem::path& folder, std::vector<std::string> args,
               bool unprivileged = false);

// Starts peldora-cli in folder with the arguments, its output thrown away, and answers its
// process id at once (for a test that kills it, or runs two at the same time).
pid_t start_cli(const std::filesystem::path& folder, const std::vector<std::string>& args);
