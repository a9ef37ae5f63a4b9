#pragma once

// Internal to src/xsd: the Xerces side of a SchemaProcessor, for the files
// of this folder that parse documents against the compiled grammars.

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLGrammarPool.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xml/namespace_map.h"
#include "xsd/content_models.h"
#include "xsd/idle_readers.h"
#include "xsd/schema_model.h"

namespace calyra::xsd::detail {

struct SchemaProcessorState {
    xml::NamespaceMap namespaces;
    xml::NamespaceMap original_namespaces;  // as read from the main schema
    std::string target_namespace;
    std::string main_schema_text;  // kept for the declaration order of its global elements
    std::unique_ptr<xercesc::XMLGrammarPool> grammar_pool;
    mutable std::unique_ptr<SchemaModel> model;              // built on first use
    mutable std::unique_ptr<ContentModels> content_models;   // built on first use
    // After the grammar pool, which the readers use: they go first.
    mutable IdleReaders idle_readers;

    const ContentModels& declared_content_models() const {
        if (!content_models) content_models = std::make_unique<ContentModels>(*grammar_pool);
        return *content_models;
    }
};

// A SAX2 reader over the compiled grammars, made safe for untrusted text:
// namespaces on; no external entity or DTD is ever opened; entity expansion
// is bounded; schemas named by the document are never loaded. With
// `validate`, it validates against the cached grammars only.
std::unique_ptr<xercesc::SAX2XMLReader> make_instance_reader(const SchemaProcessorState& state, bool validate);

// A namespace-aware reader that never validates, for schema documents read
// as plain XML: no external entity or DTD is opened, entity expansion is
// bounded.
std::unique_ptr<xercesc::SAX2XMLReader> make_plain_reader();

// Bounds the entity expansion of every reader we make.
xercesc::SecurityManager* entity_limits();

// Reads UTF-8 text held by the caller (which must outlive the source); an
// encoding named in the text's XML declaration is not consulted.
std::unique_ptr<xercesc::MemBufInputSource> utf8_input(std::string_view text, const char* name = "document");

// Builds the plain model of a compiled schema.
std::unique_ptr<SchemaModel> build_schema_model(const SchemaProcessorState& state);

}  // namespace calyra::xsd::detail
