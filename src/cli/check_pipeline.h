#pragma once

#include <cstddef>
#include <functional>

#include "cli/check_file.h"

namespace calyra::cli {

// Checks `count` files: prepares them in order on the calling thread
// (`prepare` is given the file's index), runs the checks on `jobs` threads
// (worker numbers 0 to jobs - 1),
// and hands each report to `deliver` on the calling thread in file order,
// whatever the order the checks end in. With one job everything runs on the
// calling thread. Only a few files per thread are in flight at any time, so
// memory does not grow with the number of files.
void run_checks(std::size_t count, std::size_t jobs, const std::function<CheckJob(std::size_t)>& prepare,
                const std::function<void(FileReport&&)>& deliver);

}  // namespace calyra::cli
