#pragma once

#include "cli/command.h"

namespace calyra::cli {

// dcc-validate: checks one DCC file against its release's schema, its
// content rules, or both, and prints every error as one line (or writes
// them to a log file; "-o -" prints them). Returns 0 when the file has no
// errors and 1 when it has some (see Command for the rest).
int validate_dcc_file(const Arguments& arguments, Streams streams);

}  // namespace calyra::cli
