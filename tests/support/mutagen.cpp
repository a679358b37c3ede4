/*
 * Puts the interpreter and script path before the arguments, which keep their order.
 */
#include "support/mutagen.h"

namespace fixtures {

std::vector<std::string> mutagen_tool(const std::vector<std::string>& args) {
    std::vector<std::string> command{"/usr/bin/python3", MUTAGEN_TOOL};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

}  // namespace fixtures
