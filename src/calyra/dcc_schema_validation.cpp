// Schema validation of DCC documents and fragments.

#include "calyra/dcc_schema.h"

namespace calyra {

std::string finding_message(const SchemaFinding& finding) {
    return std::visit([](const auto& record) { return std::string(record.what()); }, finding);
}

DccSchema::PreparedSource DccSchema::prepare(const DccSourceContent& source) const {
    if (!source.is_subschema()) return {source.content(), std::nullopt};
    auto [text, schema_path] = _process_subschema(source);
    return {std::move(text), std::move(schema_path)};
}

std::vector<SchemaFinding> DccSchema::validate_dcc_records(const DccSourceContent& xml_source) {
    DccSourceContent source = _process_xml_source(xml_source);
    PreparedSource prepared;
    try {
        prepared = prepare(source);
    } catch (const DccSchemaError& failure) {
        return {failure};
    }
    std::vector<SchemaFinding> findings;
    _schema->validate(prepared.text, prepared.schema_path, [&](const xsd::ValidationIssue& issue) {
        findings.emplace_back(DccSchemaValidationError::from_xml_schema_err(issue));
        return true;
    });
    return findings;
}

std::vector<std::string> DccSchema::validate_dcc(const DccSourceContent& xml_source) {
    std::vector<std::string> lines;
    for (const auto& finding : validate_dcc_records(xml_source)) lines.push_back(finding_message(finding));
    return lines;
}

bool DccSchema::is_valid(const DccSourceContent& xml_source) {
    DccSourceContent source = _process_xml_source(xml_source);
    PreparedSource prepared;
    try {
        prepared = prepare(source);
    } catch (const DccSchemaError&) {
        return false;
    }
    bool valid = true;
    try {
        _schema->validate(prepared.text, prepared.schema_path, [&](const xsd::ValidationIssue&) {
            valid = false;
            return false;
        });
    } catch (const xsd::ParseError&) {
        return false;
    }
    return valid;
}

}  // namespace calyra
