#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace calyra::cli {

// dcc-render: renders a DCC as one self-contained HTML page (identity,
// validation state, signatures, every result with its tables and plots, the
// embedded files), optionally checked against its schema and content rules
// and with its embedded files written out. `args` are the program's
// arguments without the program name. Returns the exit status: 0 when the
// page was written (and, when checked, nothing was found), 1 when the run
// failed (message on `err`), 2 after a usage error, 3 when the page was
// written but the checks found something (as xmllint reports validation
// errors).
int run_dcc_render(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The whole program, for main().
int dcc_render_main(int argc, char** argv);

}  // namespace calyra::cli
