#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/keyed_hash.h"
#include "xml/namespace_map.h"
#include "xsd/schema_model.h"

namespace calyra {

// Walks a schema's content models depth first, from each global element of
// the main namespace down, and yields one schema path per place where an
// element of the target name may stand. A name already on the current path
// below its global element is not entered again (so recursive models end),
// and the walk does not descend below a found target. Paths come out in
// qualified form: "{uri}" is written as the first prefix the namespace map
// binds to that URI.
class SchemaPathSearch {
public:
    // The model and the namespace map must outlive the search.
    SchemaPathSearch(const xsd::SchemaModel& model, const xml::NamespaceMap& namespaces, std::string target);

    // The next path, or nothing when the walk is done.
    std::optional<std::string> next();

private:
    struct Frame {
        const xsd::ComplexType* type;
        std::string path;
        std::size_t next_child;
        std::string guarded;  // the name this frame put into the guard set
    };

    bool enter_next_global();
    std::string qualified(std::string path) const;

    const xsd::SchemaModel& model_;
    const xml::NamespaceMap& namespaces_;
    std::string target_;
    std::size_t next_global_ = 0;
    std::vector<Frame> stack_;
    TextSet guard_;
};

}  // namespace calyra
