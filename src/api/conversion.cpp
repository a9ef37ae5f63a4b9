/*
 * Converts a document to JSON and JSON back to XML, each with the schema of the release that the
 * input itself names. Input without a release is refused before the registry mutex is taken. The
 * mutex is then held from building the schema until the result is written.
 */
#include "calyra/conversion.h"

#include <mutex>

#include "api/registry_lock.h"
#include "calyra/dcc_schema.h"
#include "calyra/dcc_source_content.h"
#include "calyra/errors.h"
#include "calyra/releases.h"
#include "support/json_reader.h"
#include "support/json_writer.h"

namespace calyra {

namespace {

// Call with the registry mutex held, as both callers do.
DccSchema schema_of(const std::string& release, const ConversionOptions& options) {
    if (!options.allow_network) cache_release_offline(release);
    return DccSchema(release, options.ignore_cache);
}

}  // namespace

std::string to_json(const Document& document, const ConversionOptions& options) {
    const std::optional<std::string> release = document.release();
    if (!release)
        throw ValueError("The document names no DCC release: " + document.why_no_release() +
                         ", so there is no schema to convert it with.");
    // Completing the schema for a fragment registers prefixes process-wide.
    std::lock_guard lock(schema_registry_mutex());
    DccSchema schema = schema_of(*release, options);
    return write_json(schema.to_dict(document.source()));
}

std::string to_xml(std::string_view json_text, const ConversionOptions& options) {
    const nlohmann::ordered_json data = read_json(std::string(json_text));
    // For data that is no object, such as [], the iterator is only a placeholder: the test below
    // stops at is_object. A number as version, as in {"@schemaVersion": 3}, is refused too.
    const auto version = data.is_object() ? data.find("@schemaVersion") : data.end();
    if (!data.is_object() || version == data.end() || !version->is_string())
        throw ValueError(
            "The JSON data names no DCC release: its top-level object has no text member \"@schemaVersion\", so "
            "there is no schema to convert it with.");
    // Writing XML registers prefixes process-wide.
    std::lock_guard lock(schema_registry_mutex());
    DccSchema schema = schema_of(version->get<std::string>(), options);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + schema.to_xml_string(data);
}

}  // namespace calyra
