#pragma once

#include <string_view>
#include <vector>

#include "cli/command.h"

namespace calyra::cli {

struct Command {
    std::string_view word;
    CommandEntry entry;
};

// The shell's command table, in the order its guide lists the commands.
const std::vector<Command>& command_map();

// The entry of a command word (already lower-cased) in `commands`, or nullptr.
CommandEntry find_command(std::string_view word, const std::vector<Command>& commands = command_map());

}  // namespace calyra::cli
