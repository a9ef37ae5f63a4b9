#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xml/namespace_map.h"
#include "xsd/schema_model.h"
#include "xsd/validation_issue.h"

namespace calyra::xsd {

namespace detail {
struct SchemaProcessorState;
}

// One XML Schema, compiled from an ordered list of schema sources: local
// paths or http(s) addresses, the first being the main schema. Imports and
// includes are resolved from the sources themselves (web addresses through
// the project's HTTP client). Documents are validated against the compiled
// schema only: nothing a document names is ever fetched or read.
class SchemaProcessor {
public:
    // Loads and compiles every source in order. Throws RuntimeError when a
    // source cannot be read or fetched (naming the address and, for the web,
    // the status) and DccSchemaError when a source is not a valid schema.
    explicit SchemaProcessor(const std::vector<std::string>& sources);
    ~SchemaProcessor();
    SchemaProcessor(const SchemaProcessor&) = delete;
    SchemaProcessor& operator=(const SchemaProcessor&) = delete;

    // Prefix -> URI: "xml", then the prefixed declarations on the main
    // schema's root element in document order, then "" for its default
    // namespace (the empty text when it has none). Callers may append.
    const xml::NamespaceMap& namespaces() const;
    xml::NamespaceMap& namespaces();
    // Back to the map as the main schema gave it, dropping what callers added.
    void reset_namespaces();

    const std::string& target_namespace() const;

    // Declarations and types, worked out on first use.
    const SchemaModel& model() const;

    // Lists the errors of `text` in document order; stops early when
    // `on_issue` returns false. With a schema path, the text's root element
    // is validated as the element at that path and paths start at that
    // root. Throws ParseError for text that is not well-formed and
    // ValueError for a schema path that names no declaration.
    void validate(std::string_view text, const std::optional<std::string>& schema_path,
                  const std::function<bool(const ValidationIssue&)>& on_issue) const;
    std::vector<ValidationIssue> validation_issues(std::string_view text,
                                                   const std::optional<std::string>& schema_path = {}) const;

    // For Xerces-facing code inside src/xsd (see xsd/xerces_schema.h).
    const detail::SchemaProcessorState& state() const { return *state_; }

private:
    // Reads the sources and compiles them, or loads the kept grammars when
    // `use_kept` and they are trusted; with `scan_main`, takes the
    // namespaces from the main source.
    void compile(bool use_kept, bool scan_main) const;

    std::unique_ptr<detail::SchemaProcessorState> state_;
};

}  // namespace calyra::xsd
