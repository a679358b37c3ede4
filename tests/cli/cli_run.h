#pragma once

// The real peldora-cli, run as a person runs it.

#include <filesystem>
#include <string>
#include <vector>

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs peldora-cli in folder with the arguments; standard error is captured through a file.
// As root, `unprivileged` runs it as "nobody", for whom folder rights bind.
CliRun run_cli(const std::filesystem::path& folder, std::vector<std::string> args,
               bool unprivileged = false);
