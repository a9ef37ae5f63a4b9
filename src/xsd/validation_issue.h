#pragma once

#include <optional>
#include <string>

#include "support/errors.h"
#include "xml/text_error.h"
#include "xml/text_position.h"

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
    // Where the element's start tag begins in the validated text (for a
    // fragment: in the fragment's own text).
    std::optional<xml::TextPosition> position;
};

// A text that is not well-formed XML. The message names line and column,
// and position() gives them.
class ParseError : public xml::TextError {
public:
    using xml::TextError::TextError;
};

}  // namespace calyra::xsd
