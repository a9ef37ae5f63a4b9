#pragma once

#include "xml/element.h"

namespace calyra::xml {

// Lays `root` out for people: each child of an element that holds only
// elements (no text before, between or after them) starts on a line of its
// own, indented by `width` spaces per level. Elements that hold text keep
// their content exactly as it is, so no value changes; only white space
// that schema validation ignores is added.
void indent_element_tree(Element& root, int width);

}  // namespace calyra::xml
