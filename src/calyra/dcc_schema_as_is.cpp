// One schema validating many documents, each as if it were the only one:
// the schema is completed for a document first, then only read.

#include "calyra/dcc_schema.h"

namespace calyra {

std::vector<std::string> DccSchema::_additions_for(const DccSourceContent& xml_source) const {
    const xml::NamespaceMap& known = _schema->namespaces();
    std::vector<std::string> additions;
    // Prefixes only matter where a fragment is placed; a complete DCC is
    // validated by namespace URIs alone.
    if (xml_source.is_fragment()) {
        for (const auto& [prefix, uri] : xml_source.get_namespaces())
            if (!known.contains(prefix)) additions.push_back(prefix + "=" + uri);
        return additions;
    }
    for (const auto& [uri, location] : xml_source.get_schema_locations())
        if (!known.has_uri(uri)) additions.push_back(location);
    return additions;
}

DccSchema::Findings DccSchema::validate_as_is(const DccSourceContent& xml_source) const {
    Findings findings;
    PreparedSource prepared;
    try {
        prepared = prepare(xml_source);
    } catch (const DccSchemaError& failure) {
        findings.preparation_failure = failure;
        return findings;
    }
    _schema->validate(prepared.text(), prepared.schema_path, [&](const xsd::ValidationIssue& issue) {
        findings.issues.push_back(issue);
        return true;
    });
    return findings;
}

}  // namespace calyra
