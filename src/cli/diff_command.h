#pragma once

#include "cli/command.h"

namespace calyra::cli {

// `dcc-diff A B`: what changed between two certificates, by meaning.
// Exit status 0 when they agree, 1 when they differ, 2 on a usage error,
// 3 when a file cannot be read.
int dcc_diff(const Arguments& arguments, Streams streams);

}  // namespace calyra::cli
