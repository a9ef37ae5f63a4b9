#pragma once

#include <string>
#include <vector>

namespace calyra::cli {

// A command of the shell: takes the argument words of its command line,
// prints to stdout and throws calyra errors (ParserExit after help or a
// usage error). Empty words mean "use the process's own arguments".
using CommandEntry = void (*)(const std::vector<std::string>& args);

// Remembers the arguments the program was started with (all but argv[0]).
void set_process_arguments(int argc, char** argv);

// The arguments remembered by set_process_arguments; empty before it ran.
const std::vector<std::string>& process_arguments();

// The words a command entry parses: `args`, or process_arguments() when
// `args` is empty.
const std::vector<std::string>& command_words(const std::vector<std::string>& args);

// Throws ValueError when `output` names the regular file `input` (the same
// file by device and inode, so also through links); called before anything
// is written.
void refuse_output_onto_input(const std::string& input, const std::string& output);

}  // namespace calyra::cli
