/*
 * Maps a command word to the function that runs it, by a linear search over a small table that is
 * built once, on the first call.
 */
#include "cli/command_map.h"

#include "cli/cache_command.h"
#include "cli/convert_commands.h"
#include "cli/validate_command.h"

namespace calyra::cli {

const std::vector<CommandRow>& command_map() {
    // One row per command, in this order: dcc-validate, dcc-cache, dcc2json, json2dcc.
    static const std::vector<CommandRow> commands = {
        {"dcc-validate", validate_dcc_file},
        {"dcc-cache", cache_files},
        {"dcc2json", dcc_to_json},
        {"json2dcc", json_to_dcc},
    };
    return commands;
}

Command find_command(std::string_view word, const std::vector<CommandRow>& commands) {
    for (const auto& row : commands)
        if (row.word == word) return row.command;
    // An unknown word gives nullptr, so the result has to be tested before it is called.
    return nullptr;
}

}  // namespace calyra::cli
