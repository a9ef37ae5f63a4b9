#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "xml/element.h"

namespace calyra::xml {

// An element that is open while a document streams past: its name as
// written and resolved, its attributes, and its 1-based position among the
// siblings of the same name that came before it and itself.
struct OpenElement {
    std::string qualified_name;  // "dcc:quantity", prefix as written
    std::string uri;
    std::string local_name;
    std::vector<Attribute> attributes;
    std::size_t position = 1;

    // The value of the attribute without namespace named `name`; empty when absent.
    std::string attribute(std::string_view name) const;
};

// Chooses the parts of a document to keep while it streams past.
class SubtreeVisitor {
public:
    virtual ~SubtreeVisitor() = default;
    // Whether to keep the element that starts here, whole; `open` lists the
    // open elements from the root down to it.
    virtual bool wants(const std::vector<OpenElement>& open) = 0;
    // The kept element with everything inside it, once it has ended;
    // `open` as for wants. Elements inside a kept one are not offered.
    virtual void take(const std::vector<OpenElement>& open, Element element) = 0;
};

// Reads `text` once, keeping in memory only the open elements and the
// subtree being kept, so that large documents are read in space of the
// parts kept. Reads as parse_element_tree does (comments and processing
// instructions dropped, nothing loaded from outside, the same bounds), and
// throws the same errors.
void read_subtrees(std::string_view text, SubtreeVisitor& visitor);

// "/dcc:a/dcc:b[2]/dcc:c[1]": the names of `open` as written, each but the
// root with its position.
std::string element_path(const std::vector<OpenElement>& open);

}  // namespace calyra::xml
