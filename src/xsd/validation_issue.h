#pragma once

#include <optional>
#include <string>

#include "xml/not_well_formed.h"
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
    // Where the start tag of the element the error is about begins in the
    // validated text (for a fragment: in the fragment's own text). For a
    // child that is not allowed where it stands, that child, though `path`
    // is its parent's.
    std::optional<xml::TextPosition> position;
};

// A text that is not well-formed XML: `line`, `column` and `reason` say
// where the reader stopped and why; the message names them too.
class ParseError : public xml::NotWellFormed {
public:
    using NotWellFormed::NotWellFormed;
};

}  // namespace calyra::xsd
