#include "calyra/schema_variants.h"

#include <algorithm>
#include <optional>

#include "calyra/releases.h"
#include "support/settings.h"
#include "xsd/compilation_reuse.h"

namespace calyra {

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

bool is_web_address(const std::string& location) {
    return location.starts_with("http://") || location.starts_with("https://");
}

// Whether completing a schema for a document would read `location`: the
// choice DccSchema::_process_xml_source makes by the same setting.
bool is_honoured(const std::string& location, settings::SchemaLocations choice) {
    switch (choice) {
        case settings::SchemaLocations::all: return true;
        case settings::SchemaLocations::remote: return is_web_address(location);
        case settings::SchemaLocations::local: return !is_web_address(location);
        case settings::SchemaLocations::none: return false;
    }
    return false;
}

// What completing the release's schema for `source` would add and read:
// a fragment's missing prefixes, a document's honoured schema locations.
std::vector<std::string> honoured_additions(const DccSchema& schema, const DccSourceContent& source) {
    std::vector<std::string> additions = schema._additions_for(source);
    if (source.is_fragment()) return additions;
    const settings::SchemaLocations choice = settings::schema_locations();
    std::erase_if(additions, [&](const std::string& location) { return !is_honoured(location, choice); });
    return additions;
}

}  // namespace

std::shared_ptr<const SchemaCopies> SchemaVariants::schema_for(const std::string& version,
                                                              const DccSourceContent& source) {
    auto schemas = obtain(version, version, source, release_schema);
    std::vector<std::string> additions = honoured_additions(schemas->any(), source);
    if (additions.empty()) return schemas;
    std::string key = version + (source.is_fragment() ? "\nfragment" : "\ndocument");
    for (const auto& addition : additions) key += "\n" + addition;
    return obtain(key, version, source, completed_schema);
}

std::shared_ptr<const SchemaCopies> SchemaVariants::obtain(const std::string& key, const std::string& version,
                                                           const DccSourceContent& source, Build build) {
    auto found = std::find_if(recent_.begin(), recent_.end(), [&](const Entry& entry) { return entry.key == key; });
    if (found != recent_.end()) {
        recent_.splice(recent_.begin(), recent_, found);
    } else {
        // The least recently used goes before the new one is built, so that
        // no more than KEPT_VARIANTS are ever held at once.
        if (recent_.size() >= KEPT_VARIANTS) recent_.pop_back();
        Entry entry{key, nullptr, nullptr};
        try {
            // The first copy fetches and compiles; the others are made
            // from its grammars (which costs the first one keeping them,
            // so one worker's copy does without).
            if (!allow_network_) cache_release_offline(version);
            std::optional<xsd::CompilationReuse> one_compilation;
            if (workers_ > 1) one_compilation.emplace();
            std::vector<std::unique_ptr<DccSchema>> copies;
            for (std::size_t i = 0; i < workers_; ++i) copies.push_back(build(version, ignore_cache_, source));
            entry.schemas = std::make_shared<const SchemaCopies>(std::move(copies));
            built_.insert(version);
        } catch (...) {
            entry.failure = std::current_exception();
        }
        recent_.push_front(std::move(entry));
    }
    if (recent_.front().failure) std::rethrow_exception(recent_.front().failure);
    return recent_.front().schemas;
}

}  // namespace calyra
