#pragma once

#include <optional>
#include <string>

#include "support/errors.h"

namespace calyra::xsd {

// One error the schema processor found in a document.
struct ValidationIssue {
    // Element path in the document: qualified names as written, "[n]"
    // (1-based) only where an element has siblings of the same name.
    std::string path;
    // One readable line; it does not repeat `value`.
    std::string reason;
    // The offending text value, when the error is about one.
    std::optional<std::string> value;
};

// A text that is not well-formed XML. The message names line and column.
class ParseError : public ValueError {
public:
    using ValueError::ValueError;
};

}  // namespace calyra::xsd
