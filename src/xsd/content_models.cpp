/*
 * Renders the content models of compiled schema grammars as text, and works out where a list of
 * children departs from one. The ContentModels constructor indexes the models by the text Xerces
 * formats for them, storing the declared form and a pointer to the spec tree. Lookups go through
 * find, which refuses a text shared by differing models; departure then runs a ModelWalk over the
 * tree and reports the furthest place where a named element was wanted. The spec trees belong to
 * the grammars, so the pool must outlive the object.
 */
#include "xsd/content_models.h"

#include <xercesc/framework/XMLGrammarPool.hpp>
#include <xercesc/util/StringPool.hpp>
#include <xercesc/validators/common/Grammar.hpp>
#include <xercesc/validators/schema/ComplexTypeInfo.hpp>
#include <xercesc/validators/schema/SchemaGrammar.hpp>

#include "xsd/xerces_support.h"

namespace calyra::xsd::detail {

using namespace xercesc;

namespace {

bool is_wildcard(ContentSpecNode::NodeTypes type) {
    // Xerces numbers its lax and skip wildcards so that their low four bits equal those of the
    // plain kind; the mask lets one case cover all three.
    switch (type & 0x0f) {
        case ContentSpecNode::Any:
        case ContentSpecNode::Any_Other:
        case ContentSpecNode::Any_NS:
            return true;
        default:
            return false;
    }
}

// Folds the variants Xerces has for wildcards, choices and sequences onto one kind each, so that
// the switches below need a single case for them. Other types come back unmasked.
ContentSpecNode::NodeTypes base_type(const ContentSpecNode& node) {
    auto type = node.getType();
    if (is_wildcard(type)) return ContentSpecNode::Any;
    if ((type & 0x0f) == ContentSpecNode::Choice) return ContentSpecNode::Choice;
    if ((type & 0x0f) == ContentSpecNode::Sequence) return ContentSpecNode::Sequence;
    return type;
}

// "?", "*", "+" or "{min,max}" for the occurrences a particle allows.
std::string occurrence_mark(int min, int max) {
    if (min == 1 && max == 1) return "";
    if (min == 0 && max == 1) return "?";
    if (min == 0 && max == -1) return "*";
    if (min == 1 && max == -1) return "+";
    // For example, 2 to no limit gives "{2,unbounded}" and exactly 3 gives "{3,3}".
    return "{" + std::to_string(min) + "," + (max == -1 ? std::string("unbounded") : std::to_string(max)) + "}";
}

bool has_own_occurrences(const ContentSpecNode& node) { return node.getMinOccurs() != 1 || node.getMaxOccurs() != 1; }

// Operands of a group, with the nested groups of the same kind (the parser
// builds groups as binary trees) flattened into it.
void collect_operands(const ContentSpecNode& node, ContentSpecNode::NodeTypes kind,
                      std::vector<const ContentSpecNode*>& operands) {
    for (const ContentSpecNode* side : {node.getFirst(), node.getSecond()}) {
        if (!side) continue;
        // (a,(b,c)) flattens to a, b, c. A nested group with occurrences of its own must stay
        // whole: taking (b,c)? apart would lose the mark and make b and c look required.
        if (base_type(*side) == kind && !has_own_occurrences(*side))
            collect_operands(*side, kind, operands);
        else
            operands.push_back(side);
    }
}

std::string declared_form(const ContentSpecNode& node) {
    std::string mark = occurrence_mark(node.getMinOccurs(), node.getMaxOccurs());
    switch (base_type(node)) {
        case ContentSpecNode::Leaf:
            return utf8(node.getElement()->getLocalPart()) + mark;
        case ContentSpecNode::Any:
            return "##any" + mark;
        case ContentSpecNode::ZeroOrOne:
            // In these three kinds the node type itself states the occurrences, so `mark` is left
            // out and the operand writes its own.
            return declared_form(*node.getFirst()) + "?";
        case ContentSpecNode::ZeroOrMore:
            return declared_form(*node.getFirst()) + "*";
        case ContentSpecNode::OneOrMore:
            return declared_form(*node.getFirst()) + "+";
        case ContentSpecNode::Sequence:
        case ContentSpecNode::Choice:
        case ContentSpecNode::All: {
            auto kind = base_type(node);
            std::vector<const ContentSpecNode*> operands;
            collect_operands(node, kind, operands);
            const char* separator = kind == ContentSpecNode::Sequence ? "," : kind == ContentSpecNode::Choice ? "|" : "&";
            std::string text = "(";
            // The separator goes before each operand but the first. A sequence of a and an
            // optional choice of b and c comes out as "(a,(b|c)?)".
            for (std::size_t i = 0; i < operands.size(); ++i) text += (i ? separator : "") + declared_form(*operands[i]);
            return text + ")" + mark;
        }
        default:
            return "";
    }
}

// A greedy walk of a content model over the names of an element's children:
// how far the children go, and which elements could come at the first place
// they cannot satisfy.
class ModelWalk {
public:
    // Only references are kept, so the children and the string pool must outlive the walk.
    ModelWalk(const std::vector<std::string>& children, const XMLStringPool& uris) : children_(children), uris_(uris) {}

    // Position after matching `node` from `at`, or nothing, recording what
    // was expected where matching stopped.
    std::optional<std::size_t> match(const ContentSpecNode& node, std::size_t at) {
        int min = node.getMinOccurs();
        int max = node.getMaxOccurs();
        switch (base_type(node)) {
            case ContentSpecNode::ZeroOrOne:
                return repeat(*node.getFirst(), at, 0, 1);
            case ContentSpecNode::ZeroOrMore:
                return repeat(*node.getFirst(), at, 0, -1);
            case ContentSpecNode::OneOrMore:
                return repeat(*node.getFirst(), at, 1, -1);
            default:
                // Groups, leaves and wildcards carry their limits on the node; the unary kinds
                // above imply them by type.
                return repeat_core(node, at, min, max);
        }
    }

    const std::vector<ModelElement>& expected() const { return expected_; }
    std::size_t stopped_at() const { return stopped_at_; }

private:
    std::optional<std::size_t> repeat(const ContentSpecNode& node, std::size_t at, int min, int max) {
        return repeat_with(at, min, max, [&](std::size_t from) { return match(node, from); });
    }

    // Goes on to core, not match: match would read the occurrences of the same node again and
    // recurse without end.
    std::optional<std::size_t> repeat_core(const ContentSpecNode& node, std::size_t at, int min, int max) {
        return repeat_with(at, min, max, [&](std::size_t from) { return core(node, from); });
    }

    // Matches `once` between `min` and `max` (-1: no limit) times, greedily.
    template <typename Once>
    static std::optional<std::size_t> repeat_with(std::size_t at, int min, int max, Once once) {
        int count = 0;
        while (max < 0 || count < max) {
            auto next = once(at);
            // A failed try only ends the loop; `at` still stands after the last success. The try
            // has already recorded what it expected, which is how an optional element gets into
            // the expected list. There is no backtracking to fewer repetitions.
            if (!next) break;
            // Returning here also keeps an unlimited repetition of something that matches nothing
            // from looping for ever, and it counts as reaching `min`.
            if (*next == at) return at;  // an empty match stands for every further one
            at = *next;
            ++count;
        }
        if (count < min) return std::nullopt;
        return at;
    }

    std::optional<std::size_t> core(const ContentSpecNode& node, std::size_t at) {
        switch (base_type(node)) {
            case ContentSpecNode::Leaf: {
                const QName* name = node.getElement();
                // The children come as local names, so the namespace takes no part in the match
                // and is only recorded with the expectation.
                if (at < children_.size() && children_[at] == utf8(name->getLocalPart())) return at + 1;
                expect(at, {utf8(name->getLocalPart()), utf8(uris_.getValueForId(name->getURI()))});
                return std::nullopt;
            }
            case ContentSpecNode::Any:
                // A wildcard takes whichever child is there. When none is left it fails without
                // recording anything, as it has no name to offer, so a walk can fail with an empty
                // expected list.
                if (at < children_.size()) return at + 1;
                return std::nullopt;
            case ContentSpecNode::Sequence: {
                std::vector<const ContentSpecNode*> operands;
                collect_operands(node, ContentSpecNode::Sequence, operands);
                for (const auto* operand : operands) {
                    auto next = match(*operand, at);
                    if (!next) return std::nullopt;
                    at = *next;
                }
                return at;
            }
            case ContentSpecNode::Choice:
            case ContentSpecNode::All: {
                std::vector<const ContentSpecNode*> operands;
                collect_operands(node, base_type(node), operands);
                // An operand that consumes a child is preferred. In (a?|b) with the child b, a?
                // matches emptily and would otherwise win, leaving b unread.
                for (const auto* operand : operands)
                    if (auto next = match(*operand, at); next && *next > at) return next;
                // Nothing consumed a child, so an operand that matches emptily will do.
                for (const auto* operand : operands)
                    if (auto next = match(*operand, at)) return next;
                return std::nullopt;
            }
            default:
                return std::nullopt;
        }
    }

    void expect(std::size_t at, ModelElement element) {
        // Only the furthest place counts. After expectations at 1 and then 3, those at 1 are gone,
        // a later one at 2 is ignored, and another at 3 joins the list.
        if (stopped_at_ != NOWHERE && at < stopped_at_) return;
        if (stopped_at_ == NOWHERE || at > stopped_at_) expected_.clear();
        stopped_at_ = at;
        // Repeats are usual: when a choice fails, both of its passes have tried the same leaves at
        // the same place.
        for (const auto& known : expected_)
            if (known.local_name == element.local_name && known.namespace_uri == element.namespace_uri) return;
        expected_.push_back(std::move(element));
    }

    // As the largest size_t it would compare as further than every real position, so expect tests
    // for it by name first.
    static constexpr std::size_t NOWHERE = static_cast<std::size_t>(-1);
    const std::vector<std::string>& children_;
    const XMLStringPool& uris_;
    std::vector<ModelElement> expected_;
    std::size_t stopped_at_ = NOWHERE;
};

}  // namespace

ContentModels::ContentModels(XMLGrammarPool& pool) : pool_(pool) {
    auto grammars = pool.getGrammarEnumerator();
    while (grammars.hasMoreElements()) {
        Grammar& grammar = grammars.nextElement();
        // The pool can hold DTD grammars too, and the cast below is valid only for schema
        // grammars.
        if (grammar.getGrammarType() != Grammar::SchemaGrammarType) continue;
        auto* types = static_cast<SchemaGrammar&>(grammar).getComplexTypeRegistry();
        if (!types) continue;
        // The false leaves the table with its grammar; the enumerator must not delete it.
        RefHashTableOfEnumerator<ComplexTypeInfo> each(types, false, pool.getMemoryManager());
        while (each.hasMoreElements()) {
            ComplexTypeInfo& type = each.nextElement();
            const ContentSpecNode* content_spec = type.getContentSpec();
            const XMLCh* written = type.getFormattedContentModel();
            if (!content_spec || !written) continue;
            // Qualified because the member function of the same name hides the free one here.
            std::string declared = detail::declared_form(*content_spec);
            // The first type with a given text makes the entry. A later one with the same declared
            // form shares it; one with another form, say (a,(b|c)?) beside (a,(b|c)) where Xerces
            // writes both alike, makes the text ambiguous for good.
            auto [entry, added] = by_written_form_.try_emplace(utf8(written), Model{declared, content_spec});
            if (!added && entry->second.declared != declared) entry->second.ambiguous = true;
        }
    }
}

const ContentModels::Model* ContentModels::find(std::string_view written) const {
    auto found = by_written_form_.find(std::string(written));
    if (found == by_written_form_.end() || found->second.ambiguous) return nullptr;
    return &found->second;
}

std::optional<std::string> ContentModels::declared_form(std::string_view written) const {
    const Model* model = find(written);
    if (!model) return std::nullopt;
    return model->declared;
}

std::optional<ContentModels::Departure> ContentModels::departure(std::string_view written,
                                                                const std::vector<std::string>& children) const {
    const Model* model = find(written);
    if (!model) return std::nullopt;
    ModelWalk walk(children, *pool_.getURIStringPool());
    // A walk that ends, however far it came, leaves nothing required.
    if (walk.match(*model->content_spec, 0) || walk.expected().empty()) return std::nullopt;
    // With the model (a,b,c) and the children a, b, the walk fails at position 2, the number of
    // children, with c required.
    return Departure{walk.stopped_at(), walk.expected()};
}

}  // namespace calyra::xsd::detail
