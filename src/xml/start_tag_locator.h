#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "xml/text_position.h"

namespace calyra::xml {

// Finds where start tags begin. XML parsers report an element at the place
// where its start tag ends; users look for the "<" that opens it. Positions
// are asked for in document order, so the scan moves forward through the
// text once; a position that lies behind the last one (inside an entity's
// replacement text, say) costs a rescan of its line only.
class StartTagLocator {
public:
    // `text` must outlive the locator.
    explicit StartTagLocator(std::string_view text);

    // The "<" of the start tag that ends just before `line`:`column` (the
    // parser's count: UTF-16 units from 1). A place not right after a tag
    // is given back as it is.
    TextPosition start_of_tag(std::size_t line, std::size_t column);

private:
    struct Cursor {
        std::size_t line = 1;
        std::size_t column = 1;      // UTF-16 units, as the parser counts
        std::size_t characters = 1;  // the same column in characters
        std::size_t offset = 0;
    };

    void move_to(std::size_t line, std::size_t column);
    TextPosition position_of(std::size_t offset) const;

    std::string_view text_;
    std::vector<std::size_t> line_starts_;  // offset where each line begins
    Cursor cursor_;
};

}  // namespace calyra::xml
