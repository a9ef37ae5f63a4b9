#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace calyra::cli {

// dsi-unit: parses D-SI unit strings and prints what the unit library makes
// of each, one JSON line per argument, or the result of one unit operation
// (--mul, --div, --pow, --base, --factor). `args` are the program's
// arguments without the program name. Returns the exit status: 0 when every
// unit (or the result) is valid, 1 otherwise or when an operation fails (its
// message on `err`), 2 after a usage error.
int run_dsi_unit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace calyra::cli
