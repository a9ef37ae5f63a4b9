#pragma once

// Internal to src/xsd: the Xerces side of a SchemaProcessor, for the files
// of this folder that parse documents against the compiled grammars.

#include <xercesc/framework/XMLGrammarPool.hpp>

#include <memory>
#include <string>
#include <vector>

#include "xml/namespace_map.h"
#include "xml/xerces_reading.h"
#include "xsd/content_models.h"
#include "xsd/idle_readers.h"
#include "xsd/schema_model.h"

namespace calyra::xsd::detail {

struct SchemaProcessorState {
    std::vector<std::string> sources;
    bool grammars_kept = false;  // loaded from a kept grammar file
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

// Builds the plain model of a compiled schema.
std::unique_ptr<SchemaModel> build_schema_model(const SchemaProcessorState& state);

}  // namespace calyra::xsd::detail
