#pragma once

#include "cli/command.h"

namespace calyra::cli {

// dcc-cache: shows, adds, updates or cleans cached releases, one action
// per call (see Command).
int cache_files(const Arguments& arguments, Streams streams);

}  // namespace calyra::cli
