#include "calyra/dcc_schema.h"

#include "support/settings.h"
#include "xml/prefix_registry.h"

namespace calyra {

DccSchema::DccSchema(std::string_view xsd_schema_version, bool no_cache, std::optional<std::string> schema_url)
    : _cache(xsd_schema_version),
      _version(xsd_schema_version),
      schema_url_(schema_url ? std::move(*schema_url) : settings::dcc_release_url(xsd_schema_version)) {
    _sc_sources = {get_schema_uri(no_cache)};
    _build_schema();
}

DccSchema::~DccSchema() = default;

std::string DccSchema::get_schema_uri(bool no_cache) const {
    if (no_cache) return schema_url_;
    return _cache.cache_xsd_file(schema_url_).string();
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
    if (!xml_source.is_subschema()) {
        for (const auto& [uri, location] : xml_source.get_schema_locations()) {
            if (known.has_uri(uri)) continue;
            _sc_sources.push_back(location);
            rebuild = true;
        }
    }
    if (rebuild) _build_schema(declared);
    return xml_source;
}

}  // namespace calyra
