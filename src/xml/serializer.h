#pragma once

#include <string>

#include "xml/element.h"
#include "xml/prefix_registry.h"

namespace calyra::xml {

// The XML text of `element` and everything below it, followed by its tail:
// no declaration, no added white space, pure ASCII (other characters as
// decimal character references; names excepted, see below), names as
// prefix:local with the prefix the registry binds to the name's URI, and
// every namespace declared once, on this element only, ordered by prefix.
// A URI the registry does not bind gets "ns" + the number of distinct URIs
// met before it; the XML namespace is always "xml" and never declared.
// Element and attribute names with non-ASCII letters stay UTF-8, since a
// character reference is not allowed inside a name.
// Throws ValueError for characters that XML 1.0 cannot carry (most control
// characters) and for malformed UTF-8.
std::string serialize(const Element& element, const PrefixRegistry& registry = prefix_registry());

}  // namespace calyra::xml
