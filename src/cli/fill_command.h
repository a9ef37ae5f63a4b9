#pragma once

#include "cli/command.h"

namespace calyra::cli {

// `dcc-fill TEMPLATE.xml DATA.csv`: certificates made from a template and
// a CSV table, one per row (or one for the whole table with --table), each
// validated before it is written. Exit status 0 when every certificate was
// written, 1 when one could not be made (the others are written), 2 on a
// usage error, 3 when an input cannot be read.
int dcc_fill(const Arguments& arguments, Streams streams);

}  // namespace calyra::cli
