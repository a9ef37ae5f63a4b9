/*
 * Works out which children of a complex type may change places, by giving them equal ranks. The
 * constructor pairs the global elements of the Xerces model with those of the plain SchemaModel,
 * and RankBuilder descends both side by side, storing a vector of ranks for each type it can match
 * up. The table is keyed by the address of the ComplexType, so it serves only types of that same
 * SchemaModel, which must stay alive.
 */
#include "xsd/content_order.h"

#include <xercesc/framework/psvi/XSComplexTypeDefinition.hpp>
#include <xercesc/framework/psvi/XSElementDeclaration.hpp>
#include <xercesc/framework/psvi/XSModel.hpp>
#include <xercesc/framework/psvi/XSModelGroup.hpp>
#include <xercesc/framework/psvi/XSNamedMap.hpp>
#include <xercesc/framework/psvi/XSParticle.hpp>

#include <optional>

#include "xsd/xerces_schema.h"
#include "xsd/xerces_support.h"

namespace calyra::xsd {

namespace {

using namespace xercesc;

// A minimum of 0 settles it. Otherwise a choice can be empty when one part can, other groups only
// when all their parts can: (a?,b*) can, (a?,b) cannot.
bool can_be_empty(XSParticle* particle) {
    if (particle->getMinOccurs() == 0) return true;
    if (particle->getTermType() != XSParticle::TERM_MODELGROUP) return false;
    XSModelGroup* group = particle->getModelGroupTerm();
    XSParticleList* parts = group->getParticles();
    if (!parts || parts->size() == 0) return true;
    bool choice = group->getCompositor() == XSModelGroup::COMPOSITOR_CHOICE;
    for (XMLSize_t i = 0; i < parts->size(); ++i) {
        bool empty = can_be_empty(parts->elementAt(i));
        if (choice && empty) return true;
        if (!choice && !empty) return false;
    }
    // By now a choice has shown no part that can be empty, and another group no part that must
    // appear.
    return !choice;
}

// The particle's term must be a model group; collect calls this only in that case.
bool is_free_order(XSParticle* particle) {
    XSModelGroup* group = particle->getModelGroupTerm();
    if (group->getCompositor() == XSModelGroup::COMPOSITOR_ALL) return true;
    bool repeats = particle->getMaxOccursUnbounded() || particle->getMaxOccurs() > 1;
    if (!repeats) return false;
    if (group->getCompositor() == XSModelGroup::COMPOSITOR_CHOICE) return true;
    // In a repeating sequence each round may skip whatever is optional, so (a?,b?)* accepts b
    // before a by using two rounds. In (a,b?)* each round must start with a, which fixes the
    // order.
    XSParticleList* parts = group->getParticles();
    for (XMLSize_t i = 0; parts && i < parts->size(); ++i)
        if (!can_be_empty(parts->elementAt(i))) return false;
    return true;
}

// Walks the Xerces content models beside the plain model; both list the
// element terms depth-first in model order, wildcards left out.
class RankBuilder {
public:
    explicit RankBuilder(std::unordered_map<const ComplexType*, std::vector<std::size_t>>& ranks) : ranks_(ranks) {}

    void walk(XSElementDeclaration* source, const ElementDeclaration* declaration) {
        const ComplexType* type = declaration ? declaration->complex_type : nullptr;
        XSTypeDefinition* source_type = source->getTypeDefinition();
        // The lookup in ranks_ also ends the recursion for a type that contains itself, directly
        // or through others.
        if (!type || ranks_.contains(type) || !source_type ||
            source_type->getTypeCategory() != XSTypeDefinition::COMPLEX_TYPE)
            return;
        std::vector<std::size_t> ranks;
        std::vector<XSElementDeclaration*> terms;
        if (XSParticle* particle = static_cast<XSComplexTypeDefinition*>(source_type)->getParticle())
            collect(particle, std::nullopt, ranks, terms);
        if (terms.size() != type->children.size()) return;  // not the same model: keep model order
        // Stored before the children are walked, or a recursive type would not be found above and
        // the descent would not end.
        ranks_.emplace(type, ranks);
        for (std::size_t i = 0; i < terms.size(); ++i) walk(terms[i], type->children[i].element);
    }

private:
    void collect(XSParticle* particle, std::optional<std::size_t> free_start, std::vector<std::size_t>& ranks,
                 std::vector<XSElementDeclaration*>& terms) {
        switch (particle->getTermType()) {
            case XSParticle::TERM_ELEMENT:
                ranks.push_back(free_start.value_or(terms.size()));
                terms.push_back(particle->getElementTerm());
                break;
            case XSParticle::TERM_MODELGROUP: {
                // The outermost free group sets the rank for all it holds, nested groups included.
                // In (a,(b|c)*,d) the ranks are 0, 1, 1, 3. As free_start is passed by value, d
                // after the group is unaffected.
                if (!free_start && is_free_order(particle)) free_start = terms.size();
                XSParticleList* parts = particle->getModelGroupTerm()->getParticles();
                for (XMLSize_t i = 0; parts && i < parts->size(); ++i)
                    collect(parts->elementAt(i), free_start, ranks, terms);
                break;
            }
            default:
                break;  // wildcards have no place among the declared children
        }
    }

    std::unordered_map<const ComplexType*, std::vector<std::size_t>>& ranks_;
};

}  // namespace

ContentOrder::ContentOrder(const SchemaProcessor& processor) {
    const SchemaModel& model = processor.model();
    bool changed = false;
    // getXSModel requires the flag as an output argument; its value is not used here.
    XSModel* schema = processor.state().grammar_pool->getXSModel(changed);
    if (!schema) return;
    RankBuilder builder(ranks_);
    XSNamedMap<XSObject>* globals = schema->getComponents(XSConstants::ELEMENT_DECLARATION);
    for (XMLSize_t i = 0; globals && i < globals->getLength(); ++i) {
        auto* source = static_cast<XSElementDeclaration*>(globals->item(i));
        ExpandedName name{detail::utf8(source->getNamespace()), detail::utf8(source->getName())};
        // A name the plain model does not find may arrive as null, which walk accepts and skips.
        builder.walk(source, model.find_global_element(name));
    }
}

std::size_t ContentOrder::rank(const ComplexType& type, std::size_t index) const {
    auto found = ranks_.find(&type);
    // A stored vector has one rank per child, as walk checked the counts, so `index` must be below
    // children.size().
    return found == ranks_.end() ? index : found->second[index];
}

}  // namespace calyra::xsd
