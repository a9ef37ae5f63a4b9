/*
 * Enumerates schema paths lazily: each call of next resumes the walk where the last one stopped.
 * The stack holds one frame per open element with a cursor into its children, and guard_ holds the
 * names entered below the current global element. When the stack runs empty, the next global
 * element with children starts a new walk.
 */
#include "calyra/schema_path_search.h"

namespace calyra {

namespace {

bool has_children(const xsd::ElementDeclaration* element) {
    return element->complex_type && !element->complex_type->children.empty();
}

}  // namespace

SchemaPathSearch::SchemaPathSearch(const xsd::SchemaModel& model, const xml::NamespaceMap& namespaces,
                                   std::string target)
    : model_(model), namespaces_(namespaces), target_(std::move(target)) {}

bool SchemaPathSearch::enter_next_global() {
    const auto& globals = model_.global_elements();
    while (next_global_ < globals.size()) {
        const xsd::ElementDeclaration* global = globals[next_global_++];
        if (!has_children(global)) continue;
        stack_.push_back({global->complex_type, "/" + global->name.text(), 0, ""});
        return true;
    }
    return false;
}

std::optional<std::string> SchemaPathSearch::next() {
    while (!stack_.empty() || enter_next_global()) {
        Frame& frame = stack_.back();
        if (frame.next_child == frame.type->children.size()) {
            // Leaving an element frees its name for sibling branches. A global's frame guarded
            // nothing, so its empty name erases nothing.
            guard_.erase(frame.guarded);
            stack_.pop_back();
            continue;
        }
        // The cursor moves on before any return, so the next call continues with the following
        // sibling.
        const xsd::ElementDeclaration* child = frame.type->children[frame.next_child++].element;
        std::string name = child->name.text();
        if (guard_.contains(name)) continue;
        std::string path = frame.path + "/" + name;
        if (name == target_) return qualified(std::move(path));
        if (!has_children(child)) continue;
        guard_.insert(name);
        stack_.push_back({child->complex_type, std::move(path), 0, std::move(name)});
    }
    return std::nullopt;
}

std::string SchemaPathSearch::qualified(std::string path) const {
    for (const auto& [prefix, uri] : namespaces_) {
        const std::string braced = "{" + uri + "}";
        const std::string written = prefix + ":";
        // Searching resumes behind the inserted prefix: with "p" bound to "u", "/{u}a/{u}b"
        // becomes "/p:a/p:b".
        for (auto at = path.find(braced); at != std::string::npos; at = path.find(braced, at + written.size()))
            path.replace(at, braced.size(), written);
    }
    return path;
}

}  // namespace calyra
