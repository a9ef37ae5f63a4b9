#pragma once

#include <cstddef>
#include <exception>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "calyra/dcc_schema.h"
#include "calyra/dcc_source_content.h"

namespace calyra {

// One compiled schema for each worker of a run: Xerces' validators of list
// types keep the value they check inside the compiled grammar, and a
// schema's readers are kept with it, so two threads must never validate
// with the same copy. Copy `i` belongs to worker `i` alone (see
// DocumentChecker); nothing else validates with it.
class SchemaCopies {
public:
    explicit SchemaCopies(std::vector<std::unique_ptr<DccSchema>> copies) : copies_(std::move(copies)) {}

    // The copy of `worker`, for that worker's use only.
    DccSchema& of_worker(std::size_t worker) const { return *copies_.at(worker); }
    // The first copy, for reading what every copy holds (namespaces, sources).
    const DccSchema& any() const { return *copies_.front(); }

private:
    std::vector<std::unique_ptr<DccSchema>> copies_;
};

// The schemas a run of checks validates against: one per release, and one
// per release and set of honoured additions for the rare document that
// names schema locations (or, as a fragment, prefixes) the release lacks,
// so that every document is validated exactly as it would be on its own.
// Schema locations that the setting CALYRA_SCHEMA_LOCATIONS leaves unread
// make no variant of their own.
//
// Thread contract: schema_for() runs on one thread only, the run's own
// (building touches the schema cache, the network and the process-wide
// prefix registry); the copies it hands out are then used by the workers,
// each by its own copy. At most KEPT_VARIANTS schemas (each with its
// copies) are kept, the least recently used going first, so that a folder
// of documents naming ever other schemas holds memory bounded by them.
class SchemaVariants {
public:
    // Without network access, a release that is neither cached nor bundled
    // is not built (NotFoundError).
    SchemaVariants(bool ignore_cache, std::size_t workers, bool allow_network = true)
        : ignore_cache_(ignore_cache), workers_(workers), allow_network_(allow_network) {}

    // The releases built so far.
    const std::set<std::string>& built() const { return built_; }

    // The copies of the schema to validate `source` against as a document
    // of release `version`, built on first need. Throws what building
    // throws; a failure is kept and thrown again for later documents that
    // need the same schema, which is then not fetched or compiled again.
    std::shared_ptr<const SchemaCopies> schema_for(const std::string& version, const DccSourceContent& source);

    static constexpr std::size_t KEPT_VARIANTS = 16;

private:
    using Build = std::unique_ptr<DccSchema> (*)(const std::string& version, bool ignore_cache,
                                                const DccSourceContent& source);
    std::shared_ptr<const SchemaCopies> obtain(const std::string& key, const std::string& version,
                                               const DccSourceContent& source, Build build);

    struct Entry {
        std::string key;
        std::shared_ptr<const SchemaCopies> schemas;
        std::exception_ptr failure;
    };
    std::list<Entry> recent_;  // most recently used first
    bool ignore_cache_;
    std::size_t workers_;
    bool allow_network_;
    std::set<std::string> built_;
};

}  // namespace calyra
