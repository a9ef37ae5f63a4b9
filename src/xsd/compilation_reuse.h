#pragma once

// One compilation of a schema for several copies of it made at once.

#include <memory>
#include <string>
#include <vector>

#include "xml/namespace_map.h"

namespace calyra::xsd {

// While one is alive, a SchemaProcessor built on this thread from the same
// sources as one built earlier in its life is made from that one's
// compiled grammars, serialised in memory, instead of reading, fetching and
// compiling its sources again: a run that needs a copy of a schema per
// worker fetches and compiles it once. Scopes nest; the innermost serves.
// Nothing outlives the scope.
class CompilationReuse {
public:
    CompilationReuse();
    ~CompilationReuse();
    CompilationReuse(const CompilationReuse&) = delete;
    CompilationReuse& operator=(const CompilationReuse&) = delete;

    struct Compiled;

private:
    CompilationReuse* outer_;
    std::vector<std::unique_ptr<Compiled>> compiled_;

    friend const Compiled* reusable_compilation(const std::vector<std::string>& sources);
    friend bool reuse_is_active();
    friend void offer_compilation(Compiled compiled);
};

// What a SchemaProcessor takes from an earlier one built from the same
// sources.
struct CompilationReuse::Compiled {
    std::vector<std::string> sources;
    std::string grammars;  // serialised
    xml::NamespaceMap namespaces;
    std::string target_namespace;
    std::string main_schema_text;
};

// The compilation of `sources` kept by this thread's innermost live scope;
// null when there is none.
const CompilationReuse::Compiled* reusable_compilation(const std::vector<std::string>& sources);

// Whether a scope is alive on this thread (offering is worth its cost).
bool reuse_is_active();

// Keeps `compiled` in this thread's innermost live scope, if any.
void offer_compilation(CompilationReuse::Compiled compiled);

}  // namespace calyra::xsd
