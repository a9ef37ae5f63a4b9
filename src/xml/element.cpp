/*
 * Brings names to the single form "{uri}local" and searches an element tree by comparing that
 * form, so a match does not depend on the prefixes a document uses. The searched name is resolved
 * once, before the walk starts.
 */
#include "xml/element.h"

#include "calyra/errors.h"

namespace calyra::xml {

namespace {

// The expanded form of a name given as "{uri}local", "prefix:local" or "local".
std::string resolve_name(std::string_view name, const NamespaceMap& namespaces) {
    // Tested before the colon, since a URI in braces usually contains one itself.
    if (name.starts_with('{')) return std::string(name);
    auto colon = name.find(':');
    if (colon == std::string_view::npos) return std::string(name);
    std::string_view prefix = name.substr(0, colon);
    auto uri = namespaces.find(prefix);
    if (!uri) throw ValueError("The prefix '" + std::string(prefix) + "' of the name '" + std::string(name) +
                               "' is not in the namespace map.");
    return expanded_name(*uri, name.substr(colon + 1));
}

// Adds a child before its own descendants, which gives document order, and looks inside matches
// too. Recursion goes as deep as the tree. The pointers refer into the tree and hold only while
// its children vectors stay unchanged.
void collect(const Element& element, const std::string& name, std::vector<const Element*>& found) {
    for (const auto& child : element.children) {
        if (child.expanded_name() == name) found.push_back(&child);
        collect(child, name, found);
    }
}

}  // namespace

std::string expanded_name(std::string_view uri, std::string_view local_name) {
    if (uri.empty()) return std::string(local_name);
    std::string name;
    name.reserve(uri.size() + local_name.size() + 2);
    name += '{';
    name += uri;
    name += '}';
    name += local_name;
    return name;
}

std::string Element::expanded_name() const { return xml::expanded_name(uri, local_name); }

std::vector<const Element*> find_descendants(const Element& root, std::string_view name,
                                             const NamespaceMap& namespaces) {
    std::vector<const Element*> found;
    collect(root, resolve_name(name, namespaces), found);
    return found;
}

}  // namespace calyra::xml
