#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace calyra::cli {

// dcc-check: checks any number of DCC files (or folders of them) against
// the schemas of their releases and their content rules, several files at
// a time, and reports every finding with its file, line and column as
// text, JSON Lines or a SARIF log. Returns the number of findings; empty
// `args` parses the process's own arguments.
std::size_t check_dcc_files(const std::vector<std::string>& args);

// The whole program: exit status 0 when no file has findings, 1 when some
// do (or the run failed, message on stderr), 2 after a usage error.
int dcc_check_main(int argc, char** argv);

}  // namespace calyra::cli
