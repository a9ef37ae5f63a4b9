#pragma once

#include <optional>
#include <string>
#include <vector>

namespace calyra::cli {

// One file for dcc-check to check.
struct CheckInput {
    std::string file;                    // the path as given, or found below a given folder
    std::optional<std::string> failure;  // why it cannot be checked, when that is known already
};

// The files named by the command line, in its order: a path that is a file
// stands for itself (whatever its name and type: a pipe given by name is
// read), a folder for every file whose name ends in ".xml" (in any case)
// below it, sorted by path; links to folders are not followed, so a link
// loop cannot trap the search. A path that names nothing, a folder that
// cannot be listed and a file in a folder that is not a regular file (a
// pipe, a device, a socket, never opened) become inputs with a failure.
std::vector<CheckInput> expand_paths(const std::vector<std::string>& paths);

}  // namespace calyra::cli
