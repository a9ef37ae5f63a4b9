#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace calyra::cli {

// dcc-serve: the HTTP service (validation, conversion, units, and the web
// page) on a loopback address unless told otherwise. `args` are the
// program's arguments without its name. Serves until SIGTERM or SIGINT,
// then finishes the requests in flight. Returns the exit status: 0 after a
// clean stop or help, 1 when the address cannot be bound, 2 after a usage
// error. The request log goes to `log`, one JSON line per request.
int run_serve(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, std::ostream& log);

}  // namespace calyra::cli
