#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "xml/namespace_map.h"
#include "xml/prefix_registry.h"
#include "xsd/schema_model.h"

namespace calyra::xsd {

// Attributes of the XML Schema instance and XML namespaces, which any
// element may carry whatever its type declares.
inline bool is_free_attribute(std::string_view uri) { return uri == xml::XSI_NAMESPACE || uri == xml::XML_NAMESPACE; }

// Keys of the JSON document form for element and attribute names: the
// qualified name "prefix:local" with the first non-empty prefix that the
// namespace map binds to the name's URI ("xml" for the XML namespace), the
// local name alone for a name without namespace, and "{uri}local" for a URI
// that no prefix names.
class JsonKeys {
public:
    explicit JsonKeys(xml::NamespaceMap namespaces) : namespaces_(std::move(namespaces)) {}

    std::string key(std::string_view uri, std::string_view local_name) const;

    // The name a key stands for; absent when its prefix is unknown or the
    // key is not a name at all.
    std::optional<ExpandedName> name(std::string_view key) const;

    // The prefix that keys use for `uri`: the first non-empty one the map
    // binds to it; absent when there is none.
    std::optional<std::string> prefix_for(std::string_view uri) const;

    // Whether the map binds `prefix` to `uri`.
    bool binds(std::string_view prefix, std::string_view uri) const { return namespaces_.find(prefix) == uri; }

    // Lets keys use a prefix the map lacks (a tree's own "@xmlns:" keys).
    void add_prefix_if_absent(std::string_view prefix, std::string_view uri) {
        namespaces_.add_if_absent(prefix, uri);
    }

private:
    xml::NamespaceMap namespaces_;
};

// Whether `text` can serve as an XML name without a colon.
bool is_ncname(std::string_view text);

}  // namespace calyra::xsd
