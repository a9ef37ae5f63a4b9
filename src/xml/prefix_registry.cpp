/*
 * Keeps pairs of namespace URI and prefix in one small vector that is searched from the front in
 * either direction. Registering erases before it appends, so neither a URI nor a prefix occurs
 * twice and a lookup may stop at its first match.
 */
#include "xml/prefix_registry.h"

#include <algorithm>

#include "calyra/errors.h"
#include "support/regex.h"

namespace calyra::xml {
namespace {

bool is_generated_prefix(std::string_view prefix) {
    static const Regex generated(R"(ns[0-9]+)");
    return generated.full_match(prefix).has_value();
}

}  // namespace

PrefixRegistry::PrefixRegistry() { reset(); }

void PrefixRegistry::reset() {
    bindings_ = {{std::string(XML_NAMESPACE), "xml"},
                 {std::string(XS_NAMESPACE), "xs"},
                 {std::string(XSI_NAMESPACE), "xsi"}};
}

void PrefixRegistry::register_namespace(std::string_view prefix, std::string_view uri) {
    if (is_generated_prefix(prefix))
        throw ValueError("The prefix '" + std::string(prefix) +
                         "' is reserved for namespaces without a registered prefix.");
    // One call can drop two bindings: with A bound to p and B to q, registering q for A removes
    // both and leaves only A with q. The check above comes first, so a refused prefix changes
    // nothing.
    std::erase_if(bindings_, [&](const Binding& b) { return b.first == uri || b.second == prefix; });
    bindings_.emplace_back(uri, prefix);
}

void PrefixRegistry::register_declared_namespace(std::string_view prefix, std::string_view uri) {
    // When the prefix is skipped, a binding the URI already has stays in force.
    if (!is_generated_prefix(prefix)) register_namespace(prefix, uri);
}

std::optional<std::string> PrefixRegistry::prefix_for(std::string_view uri) const {
    auto found = std::find_if(bindings_.begin(), bindings_.end(), [&](const Binding& b) { return b.first == uri; });
    if (found == bindings_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> PrefixRegistry::uri_for(std::string_view prefix) const {
    auto found =
        std::find_if(bindings_.begin(), bindings_.end(), [&](const Binding& b) { return b.second == prefix; });
    if (found == bindings_.end()) return std::nullopt;
    return found->first;
}

PrefixRegistry& prefix_registry() {
    // Built on the first call, then shared by all callers.
    static PrefixRegistry registry;
    return registry;
}

}  // namespace calyra::xml
