#pragma once

#include <cstddef>
#include <exception>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calyra/dcc_schema.h"
#include "calyra/dcc_source_content.h"

namespace calyra::cli {

// One compiled schema per worker thread: Xerces' validators of list types
// keep the value they check in the compiled grammar, so threads must not
// share one.
using SchemaCopies = std::vector<std::unique_ptr<const DccSchema>>;

// The schemas dcc-check validates against: one per release, and one per
// release and set of additions for the rare document that names schema
// locations or (in a fragment) prefixes the release lacks, so that every
// file is validated exactly as it would be on its own. Each comes as one
// copy per worker. Built on the calling thread only (building touches the
// schema cache, the network and the process-wide prefix registry); a copy
// handed to a worker is used by that worker alone.
class CheckSchemas {
public:
    CheckSchemas(bool ignore_cache, std::size_t workers) : ignore_cache_(ignore_cache), workers_(workers) {}

    // The copies of the schema to validate `source` against as a document
    // of release `version`, built on first need. Throws what building
    // throws; a failure is kept and thrown again for later files that need
    // the same schema, which is then not fetched or compiled again.
    std::shared_ptr<const SchemaCopies> schema_for(const std::string& version, const DccSourceContent& source);

private:
    using Build = std::unique_ptr<DccSchema> (*)(const std::string& version, bool ignore_cache,
                                                const DccSourceContent& source);
    std::shared_ptr<const SchemaCopies> obtain(const std::string& key, const std::string& version,
                                               const DccSourceContent& source, Build build);

    // Recently used schemas (or their failures), most recent first. Few
    // releases are in use at a time; the bound keeps a folder of crafted
    // files from piling up schemas.
    struct Entry {
        std::string key;
        std::shared_ptr<const SchemaCopies> schemas;
        std::exception_ptr failure;
    };
    static constexpr std::size_t KEPT_SCHEMAS = 16;
    std::list<Entry> recent_;
    bool ignore_cache_;
    std::size_t workers_;
};

}  // namespace calyra::cli
