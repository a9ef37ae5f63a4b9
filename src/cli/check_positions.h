#pragma once

#include <cstddef>
#include <string_view>

#include "calyra/errs.h"
#include "xml/element_positions.h"
#include "xsd/validation_issue.h"

namespace calyra::cli {

// Where in a file a finding lies: 1-based line and column (counted in
// characters), 0 when unknown.
struct Position {
    std::size_t line = 0;
    std::size_t column = 0;
};

// The start tag of the element a schema error concerns.
Position position_of(const xsd::ValidationIssue& issue);
// The start tag of the element a content check reported.
Position position_of(const DccContentValidationError& finding);
// The place named by a reader's failure message ("line 3, column 7").
Position position_in_message(std::string_view message);

}  // namespace calyra::cli
