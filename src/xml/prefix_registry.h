#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace calyra::xml {

inline constexpr std::string_view XML_NAMESPACE = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view XS_NAMESPACE = "http://www.w3.org/2001/XMLSchema";
inline constexpr std::string_view XSI_NAMESPACE = "http://www.w3.org/2001/XMLSchema-instance";

// Which prefix the serialiser writes for a namespace URI. One registry serves
// the whole process: every schema build and every encoding registers its
// prefixes, and the last registration decides the prefixes of later output.
// It never binds two prefixes to one URI nor one prefix to two URIs.
class PrefixRegistry {
public:
    using Binding = std::pair<std::string, std::string>;  // URI, prefix

    // Starts with the well-known bindings xml, xs and xsi.
    PrefixRegistry();

    // Drops every binding of `uri` and of `prefix`, then binds them. Throws
    // ValueError for "ns" followed by digits only: the serialiser makes such
    // prefixes up for namespaces that nobody registered.
    void register_namespace(std::string_view prefix, std::string_view uri);

    // The same for a prefix that a document or schema declares, except that
    // a prefix of the made-up form ("ns" followed by digits, as generic XML
    // tools write them) is left unregistered instead of refused: the
    // serialiser makes up its own for that namespace.
    void register_declared_namespace(std::string_view prefix, std::string_view uri);

    std::optional<std::string> prefix_for(std::string_view uri) const;
    std::optional<std::string> uri_for(std::string_view prefix) const;

    // URI -> prefix, oldest binding first.
    const std::vector<Binding>& bindings() const { return bindings_; }

    // Back to the well-known bindings only.
    void reset();

private:
    std::vector<Binding> bindings_;
};

// The process-wide registry.
PrefixRegistry& prefix_registry();

}  // namespace calyra::xml
