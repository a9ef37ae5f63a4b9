#pragma once

// Internal to src/xsd: the content models of a compiled schema as the
// schema declares them, for the reasons of content model errors. The
// processor writes a model into its messages with some occurrence marks
// left out (the "?" of an optional choice); the model's own form is found
// from that text.

#include <xercesc/framework/XMLGrammarPool.hpp>
#include <xercesc/validators/common/ContentSpecNode.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace calyra::xsd::detail {

// An element a content model names: its local name and namespace.
struct ModelElement {
    std::string local_name;
    std::string namespace_uri;
};

class ContentModels {
public:
    // Reads every complex type of every schema grammar in `pool`.
    explicit ContentModels(xercesc::XMLGrammarPool& pool);

    // The declared form of the model the processor writes as `written`, or
    // nothing when no model, or more than one, is written that way.
    std::optional<std::string> declared_form(std::string_view written) const;

    // The elements one of which must come next after `children` (local
    // names, in document order) for the model the processor writes as
    // `written`; empty when that cannot be told.
    std::vector<ModelElement> expected_after(std::string_view written, const std::vector<std::string>& children) const;

private:
    struct Model {
        std::string declared;
        const xercesc::ContentSpecNode* spec = nullptr;
        bool ambiguous = false;
    };
    const Model* find(std::string_view written) const;

    xercesc::XMLGrammarPool& pool_;
    std::unordered_map<std::string, Model> by_written_form_;
};

}  // namespace calyra::xsd::detail
