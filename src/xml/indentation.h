#pragma once

#include <string>
#include <string_view>

#include "xml/element.h"

namespace calyra::xml {

// Lays `root` out for people: each child of an element that holds only
// elements (no text before, between or after them) starts on a line of its
// own, indented by `width` spaces per level. Elements that hold text keep
// their content exactly as it is, so no value changes; only white space
// that schema validation ignores is added.
void indent_element_tree(Element& root, int width);

// The same document written again, laid out as above (the prefixes are
// those the registry binds). Throws what parse_element_tree throws.
std::string indent_xml_text(std::string_view xml, int width);

}  // namespace calyra::xml
