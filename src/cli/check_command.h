#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace calyra::cli {

// Where a run of dcc-check writes: findings to `out` (unless -o names a
// file), notes, the summary line and failures to `err`.
struct CheckStreams {
    std::ostream& out;
    std::ostream& err;
    bool err_is_terminal = false;  // the progress line is drawn only on a terminal
};

// dcc-check: checks any number of DCC files (or folders of them) against
// the schemas of their releases and their content rules, several files at
// a time, and reports every finding with its file, line and column as
// text, JSON Lines or a SARIF log. `arguments` are the words after the
// program name. Returns the exit status: 0 when no file has findings, 1
// when some do, 2 after a usage error (0 after -h), 3 when some file could
// not be checked or the report could not be written. Keeps no state
// between calls; only the option parser's help and usage texts still go to
// the process's standard output and error.
int run_dcc_check(const std::vector<std::string>& arguments, CheckStreams streams);

// The program: run_dcc_check with the process's arguments and streams.
int dcc_check_main(int argc, char** argv);

}  // namespace calyra::cli
