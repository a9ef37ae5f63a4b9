/*
 * Hands out compiled schemas, one copy per worker, from a short list kept in order of last use. A
 * request first obtains the plain schema of the release and asks it what the source would add;
 * only if there is something does it obtain a second, completed set under a longer key. Both go
 * through the same lookup, which also keeps failures as entries.
 */
#include "cli/check_schemas.h"

#include <algorithm>

namespace calyra::cli {

namespace {

std::unique_ptr<DccSchema> release_schema(const std::string& version, bool ignore_cache, const DccSourceContent&) {
    return std::make_unique<DccSchema>(version, ignore_cache);
}

// The release's schema completed the way validating `source` on its own
// would complete it.
std::unique_ptr<DccSchema> completed_schema(const std::string& version, bool ignore_cache,
                                            const DccSourceContent& source) {
    auto schema = release_schema(version, ignore_cache, source);
    schema->_process_xml_source(source);
    return schema;
}

}  // namespace

std::shared_ptr<const SchemaCopies> CheckSchemas::schema_for(const std::string& version,
                                                            const DccSourceContent& source) {
    auto schemas = obtain(version, version, source, release_schema);
    // Needs at least one worker, since the first copy answers for all of them.
    std::vector<std::string> additions = schemas->front()->_additions_for(source);
    if (additions.empty()) return schemas;
    // Fragments and documents with the same additions get separate entries.
    std::string key = version + (source.is_subschema() ? "\nfragment" : "\ndocument");
    for (const auto& addition : additions) key += "\n" + addition;
    return obtain(key, version, source, completed_schema);
}

std::shared_ptr<const SchemaCopies> CheckSchemas::obtain(const std::string& key, const std::string& version,
                                                         const DccSourceContent& source, Build build) {
    auto found = std::find_if(recent_.begin(), recent_.end(), [&](const Entry& entry) { return entry.key == key; });
    if (found != recent_.end()) {
        // Moves the entry to the front without copying it, so both branches leave the wanted one
        // there.
        recent_.splice(recent_.begin(), recent_, found);
    } else {
        Entry entry{key, nullptr, nullptr};
        try {
            auto schemas = std::make_shared<SchemaCopies>();
            for (std::size_t i = 0; i < workers_; ++i) schemas->push_back(build(version, ignore_cache_, source));
            entry.schemas = std::move(schemas);
        } catch (...) {
            entry.failure = std::current_exception();
        }
        recent_.push_front(std::move(entry));
        // Jobs that still hold the dropped copies keep them alive through their shared pointer.
        if (recent_.size() > KEPT_SCHEMAS) recent_.pop_back();
    }
    if (recent_.front().failure) std::rethrow_exception(recent_.front().failure);
    return recent_.front().schemas;
}

}  // namespace calyra::cli
