#pragma once

#include "cli/command.h"

namespace calyra::cli {

// `dcc-tables FILE`: every table of a certificate's results as CSV, XLSX
// or JSON. Exit status 0 when written, 1 when nothing could be written, 2
// on a usage error, 3 when the file cannot be read.
int dcc_tables(const Arguments& arguments, Streams streams);

}  // namespace calyra::cli
