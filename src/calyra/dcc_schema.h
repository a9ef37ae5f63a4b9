#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "calyra/cache.h"
#include "calyra/dcc_source_content.h"
#include "calyra/errs.h"
#include "calyra/schema_path_search.h"
#include "xml/namespace_map.h"
#include "xsd/number_spelling.h"
#include "xsd/schema_processor.h"

namespace calyra {

// One finding of validate_dcc_records: a schema error, or the failure to
// prepare a fragment, which stands in for all of them.
using SchemaFinding = std::variant<DccSchemaValidationError, DccSchemaError>;

std::string finding_message(const SchemaFinding& finding);

// The schema of one DCC release: the processor built from the release's
// main XSD (through the schema cache unless told otherwise) and from every
// further schema location that documents handed to it have named.
//
// Every operation that takes a DCC accepts a path, the document text or a
// DccSourceContent (the first two convert implicitly).
class DccSchema {
public:
    // Throws ValueError for a version that is not one (also with
    // `no_cache`), and whatever fetching, caching or compiling throws.
    explicit DccSchema(std::string_view xsd_schema_version, bool no_cache = false,
                       std::optional<std::string> schema_url = std::nullopt);
    ~DccSchema();
    DccSchema(const DccSchema&) = delete;
    DccSchema& operator=(const DccSchema&) = delete;

    const std::string& version() const { return _version; }
    const std::string& schema_url() const { return schema_url_; }
    const std::vector<std::string>& schema_sources() const { return _sc_sources; }
    const xsd::SchemaProcessor& processor() const { return *_schema; }
    xsd::SchemaProcessor& processor() { return *_schema; }

    // `schema_url` itself with `no_cache`, else the path of its cached copy
    // (fetched with its imports on first use).
    std::string get_schema_uri(bool no_cache) const;

    // Replaces the processor by one built from all sources (compiling
    // again only when sources were added since the last build). Without
    // `namespaces`, registers the processor's prefixes; with them, appends
    // the prefixes the processor lacks to its map and registers the given
    // ones. Registration skips the empty prefix.
    void _build_schema(const std::optional<xml::NamespaceMap>& namespaces = std::nullopt);

    // Reads the source and rebuilds the processor when the source declares
    // a prefix it lacks or, for a complete DCC, names the schema location of
    // a namespace it lacks (that location then joins the sources for good).
    DccSourceContent _process_xml_source(const DccSourceContent& xml_source);

    // Every schema path at which an element of the qualified name
    // `target_element` ("dcc:list", "<si:real>") may stand. Throws
    // DccSchemaError for a name without prefix or with an unknown one.
    std::vector<std::string> find_valid_xpaths(std::string_view target_element) const;
    // The same, one path per request.
    SchemaPathSearch find_valid_xpaths_lazily(std::string_view target_element) const;

    // A fragment's text with the release's namespace declarations it lacks
    // added to its start tag, and the first schema path of its element.
    std::pair<std::string, std::string> _process_subschema(const DccSourceContent& xml_source) const;

    // The message line of every schema error, in document order; for a
    // fragment that cannot be prepared, that failure's message alone.
    // Throws xsd::ParseError for text that is not well-formed.
    std::vector<std::string> validate_dcc(const DccSourceContent& xml_source);
    // The same as records.
    std::vector<SchemaFinding> validate_dcc_records(const DccSourceContent& xml_source);
    // No schema error, no preparation failure and well-formed.
    bool is_valid(const DccSourceContent& xml_source);

    // Conversions to and from the JSON document form live in their own
    // source file; their declarations follow here.

    // The JSON document form of a DCC (the certificate's content as the
    // top-level object), or of a fragment decoded at the first schema path
    // of its element. Throws DccSchemaError for a fragment that cannot be
    // prepared and for content the form cannot carry, ValueError for text
    // that is not well-formed. `spelling` says whether numbers keep the
    // spelling of the text.
    nlohmann::ordered_json to_dict(const DccSourceContent& xml_source,
                                   xsd::NumberSpelling spelling = xsd::NumberSpelling::typed);

    // XML text (no declaration) of a tree in the JSON document form: a
    // whole certificate, or with `subschema_element` ("dcc:list") a
    // fragment encoded at that element's first schema path, whose start tag
    // then declares none of the release's namespaces. Registers the
    // processor's prefixes, which the text then uses. Throws DccSchemaError
    // for an unknown or unplaceable element name and for a tree that does
    // not fit the schema or whose text would not be valid against it,
    // naming the key path: nothing invalid is ever returned. `spelling`
    // says whether strings that spell numbers stand for them as written.
    std::string to_xml_string(const nlohmann::ordered_json& data,
                              const std::optional<std::string>& subschema_element = std::nullopt,
                              xsd::NumberSpelling spelling = xsd::NumberSpelling::typed);

    // Every element named `element_name` ("dcc:list") in a valid DCC or
    // fragment, the root included, in document order, each decoded as a
    // fragment of its own. Throws DccSchemaError when the source is not
    // valid.
    std::vector<nlohmann::ordered_json> extract_elements(const DccSourceContent& xml_source,
                                                         std::string_view element_name);

    // Validating many documents with one schema, each as if it were the
    // only one; the definitions live in their own source file.

    // What validating `xml_source` would add to this schema first (see
    // _process_xml_source), as texts: for a complete DCC the schema
    // locations of the namespaces the schema lacks, for a fragment the
    // "prefix=URI" declarations whose prefixes it lacks. Empty when the
    // schema validates the source as it stands.
    std::vector<std::string> _additions_for(const DccSourceContent& xml_source) const;

    // What validate_dcc_records finds in a source that needs no additions,
    // without changing the schema (so that nothing carries over from one
    // document to the next), with the processor's issues kept whole.
    struct Findings {
        std::optional<DccSchemaError> preparation_failure;  // a fragment that cannot be placed
        std::vector<xsd::ValidationIssue> issues;
    };
    // Throws xsd::ParseError for text that is not well-formed.
    Findings validate_as_is(const DccSourceContent& xml_source) const;

private:
    // The text to validate or convert and, for a fragment, its schema path.
    // A whole document is used as it stands, without a copy: the source it
    // came from must outlive it.
    struct PreparedSource {
        const DccSourceContent* whole_document = nullptr;
        std::string fragment_text;
        std::optional<std::string> schema_path;
        std::string_view text() const { return whole_document ? whole_document->content() : fragment_text; }
    };
    PreparedSource prepare(const DccSourceContent& source) const;
    // Throws DccSchemaError naming the key path of `tree` at the first
    // schema error of `text`, the document encoded from it.
    void check_encoded(const std::string& text, const std::optional<std::string>& schema_path,
                       const nlohmann::ordered_json& tree) const;
    std::string expanded_target(std::string_view target_element) const;

    CacheManager _cache;
    std::string _version;
    std::string schema_url_;
    std::vector<std::string> _sc_sources;
    std::unique_ptr<xsd::SchemaProcessor> _schema;
    std::size_t compiled_sources_ = 0;  // how many of _sc_sources _schema was compiled from
};

}  // namespace calyra
