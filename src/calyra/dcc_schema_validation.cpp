// Schema validation of DCC documents and fragments.

#include "calyra/dcc_schema.h"

#include <algorithm>

namespace calyra {
namespace {

// UTF-8 continuation bytes are not counted, so "é" with its two bytes is one character, in line
// with columns counted in characters.
std::size_t characters_in_first_line(std::string_view text) {
    std::size_t count = 0;
    for (char c : text.substr(0, text.find_first_of("\r\n")))
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

// Fragment preparation writes namespace declarations into the start tag
// on the first line: what follows that tag there moves to the right by as
// much as was written. Positions are given in the fragment as the user has it.
xsd::ValidationIssue in_source_text(xsd::ValidationIssue issue, std::size_t inserted) {
    // The subtraction is capped so that a column never falls below 1: with 30 characters inserted,
    // column 50 becomes 20 and column 10 becomes 1. Later lines were not shifted.
    if (issue.position && issue.position->line == 1 && issue.position->column > 1)
        issue.position->column -= std::min(issue.position->column - 1, inserted);
    return issue;
}

}  // namespace

std::string finding_message(const SchemaFinding& finding) {
    return std::visit([](const auto& record) { return std::string(record.what()); }, finding);
}

// A complete document is not copied: the result points to `source`, which must outlive it. A
// fragment's result owns its rewritten text and carries the schema path to validate at.
DccSchema::PreparedSource DccSchema::prepare(const DccSourceContent& source) const {
    if (!source.is_fragment()) return {&source, {}, std::nullopt};
    auto [text, schema_path] = _process_subschema(source);
    return {nullptr, std::move(text), std::move(schema_path)};
}

std::vector<SchemaFinding> DccSchema::validate_dcc_records(const DccSourceContent& xml_source) {
    DccSourceContent source = _process_xml_source(xml_source);
    PreparedSource prepared;
    try {
        prepared = prepare(source);
    } catch (const DccSchemaError& failure) {
        // Without a prepared text there is nothing to validate, so this failure is the only
        // finding.
        return {failure};
    }
    // For a complete document both counts are of the same text, so nothing is subtracted from its
    // positions.
    std::size_t inserted =
        characters_in_first_line(prepared.text()) - characters_in_first_line(source.content());
    std::vector<SchemaFinding> findings;
    // An `xsd::ParseError` is not caught here and reaches the caller, unlike in `is_valid`.
    _schema->validate(prepared.text(), prepared.schema_path, [&](const xsd::ValidationIssue& issue) {
        findings.emplace_back(DccSchemaValidationError::from_xml_schema_err(in_source_text(issue, inserted)));
        return true;
    });
    return findings;
}

std::vector<std::string> DccSchema::validate_dcc(const DccSourceContent& xml_source) {
    std::vector<std::string> lines;
    for (const auto& finding : validate_dcc_records(xml_source)) lines.push_back(finding_message(finding));
    return lines;
}

// Answers false for a fragment that cannot be prepared and for text that cannot be parsed, as well
// as for a schema issue. The first issue settles the answer, so the callback asks for no more.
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
        _schema->validate(prepared.text(), prepared.schema_path, [&](const xsd::ValidationIssue&) {
            valid = false;
            return false;
        });
    } catch (const xsd::ParseError&) {
        return false;
    }
    return valid;
}

}  // namespace calyra
