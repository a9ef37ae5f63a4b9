#pragma once

#include <string_view>
#include <vector>

#include "cli/command.h"

namespace calyra::cli {

struct CommandRow {
    std::string_view word;
    Command command;
};

// The shell's command table, in the order its guide lists the commands.
const std::vector<CommandRow>& command_map();

// The command of a command word (already lower-cased) in `commands`, or nullptr.
Command find_command(std::string_view word, const std::vector<CommandRow>& commands = command_map());

}  // namespace calyra::cli
