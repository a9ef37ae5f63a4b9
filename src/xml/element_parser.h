#pragma once

#include <string_view>

#include "xml/element.h"

namespace calyra::xml {

// Deepest element nesting the parser accepts; deeper documents are refused
// rather than risking the stack of the recursive tree walks.
inline constexpr int max_element_depth = 1000;

// Parses UTF-8 XML text (whatever encoding its declaration names) into an
// element tree. Comments and processing instructions are dropped; CDATA
// sections become plain text. A DTD may declare internal entities, bounded
// in their expansion (xml/reading_bounds.h), but nothing is ever loaded
// from the file system or the network. Throws ValueError naming line and
// column when the text is not well-formed, ReadingBoundExceeded beyond
// max_element_depth or the entity expansion bound.
Element parse_element_tree(std::string_view text);

}  // namespace calyra::xml
