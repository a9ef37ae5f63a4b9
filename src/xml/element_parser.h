#pragma once

#include <string_view>

#include "xml/element.h"

namespace calyra::xml {

// Parses UTF-8 XML text (whatever encoding its declaration names) into an
// element tree. Comments and processing instructions are dropped; CDATA
// sections become plain text. A DTD may declare internal entities, bounded
// in their expansion (xml/reading_bounds.h), but nothing is ever loaded
// from the file system or the network. Throws NotWellFormed (a ValueError)
// naming line and column when the text is not well-formed, and
// ReadingBoundExceeded beyond the bounds of xml/reading_bounds.h.
Element parse_element_tree(std::string_view text);

}  // namespace calyra::xml
