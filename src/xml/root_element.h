#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace calyra::xml {

// The start tag of a document's root element, read as XML reads it: past
// the XML declaration, comments, processing instructions and the document
// type declaration, with attribute values in either quote and white space
// around "=". Values are normalised as XML 1.0 3.3.3 does for CDATA
// attributes (white-space characters become spaces; character references
// and the predefined entities are replaced).
struct RootElement {
    std::string prefix;
    std::string local_name;
    // The namespace the prefix (or the default namespace) is declared with
    // on the root itself; empty when it is declared nowhere there.
    std::string namespace_uri;
    // (qualified name, normalised value) in the order written.
    std::vector<std::pair<std::string, std::string>> attributes;

    // The value of the attribute written `name`; absent when there is none.
    std::optional<std::string> attribute(std::string_view name) const;
};

// The root element of `text`, or absent when no start tag can be read after
// the prolog (the text is empty, not XML, or ends inside the prolog or the
// tag). Reads nothing past the root's start tag; linear in what it reads.
std::optional<RootElement> read_root_element(std::string_view text);

}  // namespace calyra::xml
