#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "calyra/document_check.h"

namespace calyra {

// A check beyond the DocumentChecker's, of the text of a file that could be
// read: run on the file's worker, it may run on several threads at once.
using TextCheck = std::function<std::vector<Finding>(const std::string& text)>;

// Checks `count` files: prepares them in order on the calling thread
// (`prepare` is given the file's index), checks them on `jobs` threads,
// each with the DocumentChecker of its worker number (0 to jobs - 1),
// and hands each result to `deliver` on the calling thread in file order,
// whatever the order the checks end in. With one job everything runs on the
// calling thread. Only a few files per thread are in flight at any time, so
// memory does not grow with the number of files. The findings of
// `text_check`, when given, join each file's in document order; an error
// finding of it is dropped for a file already found not checkable (a text
// that is not well-formed is reported once).
// Checks one prepared document with `checker`, adding the findings of
// `text_check` (when given); never throws.
Report check_prepared(DocumentChecker& checker, PreparedDocument document, const TextCheck& text_check);

void run_checks(std::size_t count, std::size_t jobs, const std::function<PreparedDocument(std::size_t)>& prepare,
                const std::function<void(Report&&)>& deliver, const TextCheck& text_check = nullptr);

}  // namespace calyra
