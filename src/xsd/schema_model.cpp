/*
 * Looks up element declarations by name, among the globals or among the children of a type. A path
 * lookup joins the two: its first step is found among the globals and later steps among the
 * children of the declaration reached so far. Nothing found is reported as null.
 */
#include "xsd/schema_model.h"

namespace calyra::xsd {

const ContentElement* ComplexType::find_child(const ExpandedName& name) const {
    for (const auto& child : children)
        if (child.element->name == name) return &child;
    return nullptr;
}

void SchemaModel::add_global(const ElementDeclaration* element, bool in_main_namespace) {
    // A name already present keeps its first declaration, since emplace does not overwrite.
    globals_by_name_.emplace(element->name.text(), element);
    if (in_main_namespace) main_globals_.push_back(element);
}

const ElementDeclaration* SchemaModel::find_global_element(const ExpandedName& name) const {
    auto found = globals_by_name_.find(name.text());
    return found == globals_by_name_.end() ? nullptr : found->second;
}

namespace {

// "dcc:list" -> {uri of dcc, "list"}; "list" -> {uri of the default namespace, "list"}.
std::optional<ExpandedName> resolve(std::string_view qualified, const xml::NamespaceMap& namespaces) {
    auto colon = qualified.find(':');
    std::string_view prefix = colon == std::string_view::npos ? std::string_view() : qualified.substr(0, colon);
    std::string_view local = colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
    auto uri = namespaces.find(prefix);
    if (!uri) {
        // An undeclared prefix is an error, but a missing default namespace just means that the
        // name has no namespace.
        if (!prefix.empty()) return std::nullopt;
        uri = "";
    }
    return ExpandedName{*uri, std::string(local)};
}

}  // namespace

const ElementDeclaration* SchemaModel::element_at_path(std::string_view schema_path,
                                                       const xml::NamespaceMap& namespaces) const {
    if (!schema_path.starts_with('/')) return nullptr;
    const ElementDeclaration* current = nullptr;
    std::size_t start = 1;
    while (start <= schema_path.size()) {
        // A trailing slash leaves an empty last step: "/a/" asks for "a" and then for a child with
        // an empty local name.
        std::size_t slash = schema_path.find('/', start);
        std::string_view step = schema_path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        auto name = resolve(step, namespaces);
        if (!name) return nullptr;
        if (!current) {
            current = find_global_element(*name);
        } else {
            // An element of simple type has no children, so a path going on below it ends in null.
            const ContentElement* child = current->complex_type ? current->complex_type->find_child(*name) : nullptr;
            current = child ? child->element : nullptr;
        }
        if (!current || slash == std::string_view::npos) return current;
        start = slash + 1;
    }
    return current;
}

}  // namespace calyra::xsd
