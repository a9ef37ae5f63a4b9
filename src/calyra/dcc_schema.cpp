#include "calyra/dcc_schema.h"

#include <filesystem>
#include <iostream>

#include "calyra/errors.h"
#include "support/http.h"
#include "support/settings.h"
#include "support/uri.h"
#include "xml/prefix_registry.h"

namespace calyra {

namespace {

using uri::is_web_address;

// Whether a schema location that a document names is to be read, by the
// setting that services validating untrusted documents narrow.
bool is_honoured(const std::string& location, settings::SchemaLocations choice) {
    switch (choice) {
        case settings::SchemaLocations::all:
            return true;
        case settings::SchemaLocations::remote:
            return is_web_address(location);
        case settings::SchemaLocations::local:
            return !is_web_address(location);
        case settings::SchemaLocations::none:
            return false;
    }
    return false;
}

// A local schema location is held to what a fetched schema is: a regular
// file (devices, pipes and folders never end or never hold a schema),
// within the size bound of fetched bodies. A file that cannot be looked at
// is left to the schema processor, which names it when it cannot read it.
void check_local_schema(const std::string& location) {
    std::filesystem::path path(location.starts_with("file://") ? location.substr(7) : location);
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    if (error) return;
    if (!std::filesystem::is_regular_file(status))
        throw RuntimeError("The schema location '" + location + "' named by the document is not a regular file.");
    auto size = std::filesystem::file_size(path, error);
    if (!error && size > http::MAX_BODY_BYTES)
        throw RuntimeError("The schema location '" + location + "' named by the document is larger than " +
                           std::to_string(http::MAX_BODY_BYTES) + " bytes.");
}

// The bounds of one release's fetches apply to every compilation that may
// fetch: one deadline for all of its transfers, and the release's file and
// byte bounds, also for schemas a document names.
constexpr int MAX_SCHEMA_FILES = 1000;
constexpr std::size_t MAX_SCHEMA_BYTES = 256 * 1024 * 1024;

http::Operation schema_fetches(std::string task, std::string what) {
    return http::Operation(std::move(task), std::move(what), MAX_SCHEMA_FILES, MAX_SCHEMA_BYTES);
}

}  // namespace

DccSchema::DccSchema(std::string_view xsd_schema_version, bool no_cache, std::optional<std::string> schema_url)
    : _cache(xsd_schema_version),
      _version(xsd_schema_version),
      schema_url_(schema_url ? std::move(*schema_url) : settings::dcc_release_url(xsd_schema_version)) {
    const http::Operation fetches = schema_fetches("Compiling release " + _version, "its schemas");
    _sc_sources = {get_schema_uri(no_cache)};
    _build_schema();
}

DccSchema::~DccSchema() = default;

std::string DccSchema::get_schema_uri(bool no_cache) const {
    if (no_cache) return schema_url_;
    const CachedSchema cached = _cache.cache_xsd_file(schema_url_);
    // Copies taken instead of the network are worth knowing wherever a
    // schema is compiled, so the note goes to the process's standard error.
    if (!cached.note.empty()) {
        std::cout.flush();
        std::cerr << cached.note << '\n';
    }
    return cached.path.string();
}

void DccSchema::_build_schema(const std::optional<xml::NamespaceMap>& namespaces) {
    // Compiling the same sources again would give the same schema, so only
    // the namespace map starts afresh then.
    if (_schema && compiled_sources_ == _sc_sources.size()) {
        _schema->reset_namespaces();
    } else {
        _schema = std::make_unique<xsd::SchemaProcessor>(_sc_sources);
        compiled_sources_ = _sc_sources.size();
    }
    const xml::NamespaceMap& to_register = namespaces ? *namespaces : _schema->namespaces();
    if (namespaces)
        for (const auto& [prefix, uri] : *namespaces) _schema->namespaces().add_if_absent(prefix, uri);
    for (const auto& [prefix, uri] : to_register)
        if (!prefix.empty()) xml::prefix_registry().register_declared_namespace(prefix, uri);
}

DccSourceContent DccSchema::_process_xml_source(const DccSourceContent& xml_source) {
    const xml::NamespaceMap known = _schema->namespaces();
    const xml::NamespaceMap declared = xml_source.get_namespaces();
    bool rebuild = false;
    for (const auto& [prefix, uri] : declared)
        if (!known.contains(prefix)) rebuild = true;
    if (!xml_source.is_fragment()) {
        const settings::SchemaLocations honoured = settings::schema_locations();
        for (const auto& [uri, location] : xml_source.get_schema_locations()) {
            if (known.has_uri(uri) || !is_honoured(location, honoured)) continue;
            if (!is_web_address(location)) check_local_schema(location);
            _sc_sources.push_back(location);
            rebuild = true;
        }
    }
    if (rebuild) {
        const http::Operation fetches = schema_fetches("Reading the schemas the document names", "they");
        _build_schema(declared);
    }
    return xml_source;
}

}  // namespace calyra
