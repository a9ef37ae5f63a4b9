#pragma once

#include <string>
#include <vector>

namespace calyra::cli {

// dcc-cache: shows, adds, updates or cleans cached releases, one action
// per call. Empty `args` parses the process's own arguments.
void cache_files(const std::vector<std::string>& args);

}  // namespace calyra::cli
