#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace calyra::cli {

// The argument words of a command, without the program name.
using Arguments = std::vector<std::string>;

// Where a command reads and writes: the standard streams in the programs,
// string streams in tests and the fuzz target.
struct Streams {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

// A command of the system: parses `arguments`, does its work, writes to
// `streams` and returns its exit status (0 done, also after help or the
// version; 2 after a usage error; a command may give 1 for findings). A
// failure of the work is thrown as a calyra error carrying its message:
// the shell ends on it, run_command reports it. A command keeps nothing
// between calls.
using Command = int (*)(const Arguments& arguments, Streams streams);

inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;

// Runs `command` as a program runs it: a failure's message goes to
// `streams.err`, and the exit status is then 1. Never throws.
int run_command(Command command, const Arguments& arguments, Streams streams);

// "-" as an output path names standard output, as in most tools.
bool is_standard_output(std::string_view path);

// Throws ValueError "No such file: <argument>" when `argument` names no
// file and cannot be the document text itself (it holds no "<"), and a
// ValueError for a folder; called before anything is read, so that a
// mistyped name is reported first.
void require_input_file(const std::string& argument);

// Throws ValueError when `output` names the regular file `input` (the same
// file by device and inode, so also through links); called before anything
// is written.
void refuse_output_onto_input(const std::string& input, const std::string& output);

// The entry form of commands that are not functions of their streams yet
// (dcc-check): void, printing to std::cout, throwing ParserExit after help
// or a usage error, and given empty words to mean the process's arguments.
using CommandEntry = void (*)(const std::vector<std::string>& args);
void set_process_arguments(int argc, char** argv);
const std::vector<std::string>& process_arguments();
const std::vector<std::string>& command_words(const std::vector<std::string>& args);

}  // namespace calyra::cli
