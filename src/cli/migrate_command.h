#pragma once

#include "cli/command.h"

namespace calyra::cli {

// `dcc-migrate FILE --to 3.3.0`: upgrades a 3.0.x-3.2.x certificate.
// Exit status 0 when the migrated certificate was written, 1 when the
// certificate cannot be migrated (nothing is written), 2 on a usage
// error, 3 when the file cannot be read.
int dcc_migrate(const Arguments& arguments, Streams streams);

}  // namespace calyra::cli
