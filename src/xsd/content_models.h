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

    // Where children (local names, in document order) leave the model the
    // processor writes as `written` unfinished, and the elements one of
    // which is required there. Nothing when the children finish the model,
    // or when that cannot be told.
    struct Departure {
        std::size_t position;  // index of the first child that does not fit, or the number of children
        std::vector<ModelElement> required;
    };
    std::optional<Departure> departure(std::string_view written, const std::vector<std::string>& children) const;

private:
    struct Model {
        std::string declared;
        const xercesc::ContentSpecNode* content_spec = nullptr;
        bool ambiguous = false;
    };
    const Model* find(std::string_view written) const;

    xercesc::XMLGrammarPool& pool_;
    std::unordered_map<std::string, Model> by_written_form_;
};

}  // namespace calyra::xsd::detail
