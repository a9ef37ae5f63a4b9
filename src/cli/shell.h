#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/command_map.h"
#include "cli/line_reader.h"

namespace calyra::cli {

// The guide printed at start-up and by "info".
inline constexpr std::string_view info_msg =
    "Write the name of the tool you want to use (followed by its arguments):\n"
    "   1. dcc-validate : Validate existing DCC files.\n"
    "   2. dcc-cache : Manage the local cache.\n"
    "   3. dcc2json : Exports a DCC (.xml) file into a JSON file.\n"
    "   4. json2dcc : Creates a DCC file from JSON data.\n"
    "\n"
    "If you don't know what the tool does, write '-h' after its name. For example, 'dcc-validate -h'. Then press "
    "ENTER.\n";

// The words of a command line: split at every space, empty pieces dropped.
std::vector<std::string> split_command_line(std::string_view line);

// The banner and the guide, printed once at start-up.
void print_banner(std::ostream& out);

// Reads and runs command lines until "exit" (returns 0), the end of input
// (returns 1) or a command failure (message on `streams.err`, returns 1).
// Help and usage errors of a command go back to the prompt. A command
// typed without arguments is given `startup_arguments`, the arguments the
// program was started with.
int run_shell(LineReader& input, Streams streams, const Arguments& startup_arguments = {},
              const std::vector<CommandRow>& commands = command_map());

// The whole interactive program: creates the cache root, prints the banner
// and runs the shell on `streams.in` with `arguments` as its start-up
// arguments. "--version" as the only argument prints the version instead.
int run_calyra(const Arguments& arguments, Streams streams);

}  // namespace calyra::cli
