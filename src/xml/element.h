#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xml/namespace_map.h"

namespace calyra::xml {

struct Attribute {
    std::string uri;  // empty for an attribute without a namespace
    std::string local_name;
    std::string value;
};

// One element of a parsed or encoded document, in the manner of an
// ElementTree: the character data before the first child is `text`, the
// character data after the end tag up to the next tag is `tail`.
struct Element {
    std::string uri;  // empty for an element without a namespace
    std::string local_name;
    std::vector<Attribute> attributes;
    // (prefix, URI) declared in this element's start tag, in document order;
    // the empty prefix stands for a default namespace.
    std::vector<std::pair<std::string, std::string>> namespace_declarations;
    std::string text;
    std::string tail;
    std::vector<Element> children;

    // "{uri}local" for a name in a namespace, else the local name alone.
    std::string expanded_name() const;
};

// "{uri}local", or `local` alone when `uri` is empty.
std::string expanded_name(std::string_view uri, std::string_view local_name);

// Every descendant of `root` (at any depth, in document order, `root`
// itself excluded) whose name matches `name`. The name is "{uri}local",
// "prefix:local" with the prefix looked up in `namespaces`, or a local name
// without a namespace. Throws ValueError for a prefix missing from the map.
std::vector<const Element*> find_descendants(const Element& root, std::string_view name,
                                             const NamespaceMap& namespaces = {});

}  // namespace calyra::xml
