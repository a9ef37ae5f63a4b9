#pragma once

#include <cstddef>
#include <string>

#include "xml/text_error.h"

namespace calyra::xml {

// A text that is not well-formed XML, with where the reader stopped and why.
// Every reader words it the same way: "The XML text is not well-formed:
// line L, column C: reason".
class NotWellFormed : public TextError {
public:
    NotWellFormed(std::size_t line, std::size_t column, std::string reason);

    std::size_t line;
    std::size_t column;
    std::string reason;  // one line
};

}  // namespace calyra::xml
