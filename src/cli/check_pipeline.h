#pragma once

#include <cstddef>
#include <functional>

#include "calyra/document_check.h"

namespace calyra::cli {

// Checks `count` files: prepares them in order on the calling thread
// (`prepare` is given the file's index), checks them on `jobs` threads,
// each with the DocumentChecker of its worker number (0 to jobs - 1),
// and hands each result to `deliver` on the calling thread in file order,
// whatever the order the checks end in. With one job everything runs on the
// calling thread. Only a few files per thread are in flight at any time, so
// memory does not grow with the number of files.
void run_checks(std::size_t count, std::size_t jobs, const std::function<PreparedDocument(std::size_t)>& prepare,
                const std::function<void(DocumentCheck&&)>& deliver);

}  // namespace calyra::cli
