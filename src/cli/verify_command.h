#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace calyra::cli::verify {

// dcc-verify FILE...: verifies every XML signature of each file and prints
// one line per signature (or, with -f json, one JSON document). Exit
// status: 0 when every signature is valid and trusted, 1 when one is not
// (or a file has none), 2 after a usage error, 3 when a file could not be
// checked. `arguments` exclude the program name.
int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace calyra::cli::verify
