#include "serve/schema_pool.h"

#include <atomic>
#include <cstdint>
#include <map>

#include "calyra/cache.h"
#include "serve/releases.h"
#include "support/errors.h"

namespace calyra::serve {

SchemaPool::SchemaPool(bool allow_network) : allow_network_(allow_network) {
    static std::atomic<std::uint64_t> pools{0};
    number_ = ++pools;
}

const DccSchema& SchemaPool::schema_for(const std::string& version) {
    // Per thread and pool; a worker serves one pool for its whole life.
    // Keyed by the pool's number, not its address, which a later pool may reuse.
    thread_local std::map<std::pair<std::uint64_t, std::string>, std::unique_ptr<DccSchema>> schemas;
    const std::pair key{number_, version};
    auto kept = schemas.find(key);
    if (kept == schemas.end()) kept = schemas.emplace(key, fresh_schema(version)).first;
    return *kept->second;
}

std::unique_ptr<DccSchema> SchemaPool::fresh_schema(const std::string& version) {
    std::lock_guard lock(registry_mutex_);
    std::unique_ptr<DccSchema> schema;
    if (allow_network_ || release_is_cached(version)) {
        schema = std::make_unique<DccSchema>(version);
    } else if (const auto bundled = bundled_release(version)) {
        // Cached from the bundled files first, so that compiling finds it
        // cached and prints no note of where its files came from: the
        // server's standard error is its JSON log.
        CacheManager(version).cache_xsd_file(bundled->string());
        schema = std::make_unique<DccSchema>(version);
    } else {
        throw NotFoundError("release '" + version + "' is not available on this server");
    }
    std::lock_guard built_lock(built_mutex_);
    built_.insert(version);
    return schema;
}

std::set<std::string> SchemaPool::built() const {
    std::lock_guard lock(built_mutex_);
    return built_;
}

}  // namespace calyra::serve
