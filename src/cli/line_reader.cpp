#include "cli/line_reader.h"

#include <editline/readline.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

namespace calyra::cli {

namespace {

// Typing on a terminal: arrow keys edit the line and walk the history of
// this session. The shell prints its own prompt line before each read.
class EditLineReader : public LineReader {
public:
    bool read_line(std::string& line) override {
        char* typed = readline("");
        if (!typed) return false;
        line = typed;
        std::free(typed);
        if (line.find_first_not_of(' ') != std::string::npos) add_history(line.c_str());
        return true;
    }
};

}  // namespace

bool StreamLineReader::read_line(std::string& line) {
    if (!std::getline(in_, line)) return false;
    // A script saved with Windows line ends: the carriage return before the
    // line feed belongs to the line end, not to the line.
    if (!in_.eof() && line.ends_with('\r')) line.pop_back();
    return true;
}

std::unique_ptr<LineReader> line_reader_for(std::istream& in) {
    if (&in == &std::cin && isatty(STDIN_FILENO)) return std::make_unique<EditLineReader>();
    return std::make_unique<StreamLineReader>(in);
}

}  // namespace calyra::cli
