#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "calyra/dcc_schema.h"

namespace calyra::serve {

// The compiled schemas of the releases the service answers for. A schema is
// built once per release and thread and then only read by that thread:
// Xerces' validators keep the value they check in the compiled grammar, so
// threads must not share one. Building is serialised (it touches the schema
// cache and the process-wide prefix registry); after the first thread, a
// build loads the grammar kept beside the cache instead of compiling.
class SchemaPool {
public:
    // Without network access, only releases that are cached or bundled are
    // built, the bundled ones from the bundled files alone.
    explicit SchemaPool(bool allow_network);

    // The calling thread's schema of `version`. Throws NotFoundError for a
    // release that is not available, and what building throws.
    const DccSchema& schema_for(const std::string& version);

    // A schema of its own for one request that must complete the schema
    // first (a fragment declaring prefixes the release lacks), so that
    // nothing carries over to the next request.
    std::unique_ptr<DccSchema> fresh_schema(const std::string& version);

    // The releases built so far, by any thread.
    std::set<std::string> built() const;

    // Held while a schema is built. Building a schema, completing one and
    // writing XML all use the process-wide prefix registry: whoever does the
    // latter two holds it too.
    std::recursive_mutex& registry_mutex() { return registry_mutex_; }

private:
    bool allow_network_;
    std::uint64_t number_ = 0;
    std::recursive_mutex registry_mutex_;
    mutable std::mutex built_mutex_;
    std::set<std::string> built_;
};

}  // namespace calyra::serve
