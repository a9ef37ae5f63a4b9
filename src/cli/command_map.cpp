#include "cli/command_map.h"

namespace calyra::cli {

const std::vector<Command>& command_map() {
    // One row per command, in this order: dcc-validate, dcc-cache, dcc2json, json2dcc.
    static const std::vector<Command> commands = {};
    return commands;
}

CommandEntry find_command(std::string_view word) {
    for (const auto& command : command_map())
        if (command.word == word) return command.entry;
    return nullptr;
}

}  // namespace calyra::cli
