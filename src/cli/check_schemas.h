#pragma once

#include <cstddef>
#include <exception>
#include <list>
#include <memory>
#include <string>
#include <utility>

#include "calyra/dcc_schema.h"
#include "calyra/dcc_source_content.h"

namespace calyra::cli {

// The schemas dcc-check validates against: one per release, and one per
// release and set of additions for the rare document that names schema
// locations or (in a fragment) prefixes the release lacks, so that every
// file is validated exactly as it would be on its own. Built on the calling
// thread only (building touches the schema cache, the network and the
// process-wide prefix registry); once handed out, a schema is only read, by
// any number of threads.
class CheckSchemas {
public:
    explicit CheckSchemas(bool ignore_cache) : ignore_cache_(ignore_cache) {}

    // The schema to validate `source` against as a document of release
    // `version`, built on first need. Throws what building throws; a
    // failure is kept and thrown again for later files that need the same
    // schema, which is then not fetched or compiled again.
    std::shared_ptr<const DccSchema> schema_for(const std::string& version, const DccSourceContent& source);

private:
    using Build = std::shared_ptr<DccSchema> (*)(const std::string& version, bool ignore_cache,
                                                const DccSourceContent& source);
    std::shared_ptr<const DccSchema> obtain(const std::string& key, const std::string& version,
                                            const DccSourceContent& source, Build build);

    // Recently used schemas (or their failures), most recent first. Few
    // releases are in use at a time; the bound keeps a folder of crafted
    // files from piling up schemas.
    struct Entry {
        std::string key;
        std::shared_ptr<const DccSchema> schema;
        std::exception_ptr failure;
    };
    static constexpr std::size_t KEPT_SCHEMAS = 16;
    std::list<Entry> recent_;
    bool ignore_cache_;
};

}  // namespace calyra::cli
