#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace calyra::cli {

// dcc-validate: checks one DCC file against its release's schema, its
// content rules, or both, and prints every error as one line (or writes
// them to a log file). Empty `args` parses the process's own arguments.
void validate_dcc_file(const std::vector<std::string>& args);

// The same, answering how many errors it found (for the exit status of the
// one-shot program).
std::size_t validate_dcc_file_counting(const std::vector<std::string>& args);

}  // namespace calyra::cli
