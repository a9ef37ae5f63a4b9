#pragma once

#include "cli/command.h"

namespace calyra::cli {

// dsi-unit: parses D-SI unit strings and prints what the unit library makes
// of each, one JSON line per argument, or the result of one unit operation
// (--mul, --div, --pow, --base, --factor). Returns the exit status: 0 when
// every unit (or the result) is valid, 1 otherwise or when an operation
// fails (its message on `streams.err`), 2 after a usage error. Never throws.
int run_dsi_unit(const Arguments& arguments, Streams streams);

}  // namespace calyra::cli
