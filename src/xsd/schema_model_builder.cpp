// Builds the plain schema model from the processor's compiled grammars.

#include <xercesc/framework/psvi/XSAttributeDeclaration.hpp>
#include <xercesc/framework/psvi/XSAttributeUse.hpp>
#include <xercesc/framework/psvi/XSComplexTypeDefinition.hpp>
#include <xercesc/framework/psvi/XSElementDeclaration.hpp>
#include <xercesc/framework/psvi/XSModel.hpp>
#include <xercesc/framework/psvi/XSModelGroup.hpp>
#include <xercesc/framework/psvi/XSNamedMap.hpp>
#include <xercesc/framework/psvi/XSNamespaceItem.hpp>
#include <xercesc/framework/psvi/XSParticle.hpp>
#include <xercesc/framework/psvi/XSSimpleTypeDefinition.hpp>

#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>

#include <algorithm>
#include <set>
#include <unordered_map>

#include "xml/prefix_registry.h"
#include "xsd/xerces_schema.h"
#include "xsd/xerces_support.h"

namespace calyra::xsd::detail {

using namespace xercesc;

namespace {

// Expects the local name of a type in the XML Schema namespace. The match is exact, and a name not
// listed here, such as "dateTime", counts as string.
ValueCategory category_of_builtin(const std::string& builtin) {
    static const std::set<std::string> integers = {
        "integer", "nonPositiveInteger", "negativeInteger", "long",          "int",
        "short",   "byte",               "nonNegativeInteger", "unsignedLong", "unsignedInt",
        "unsignedShort", "unsignedByte", "positiveInteger"};
    if (integers.contains(builtin)) return ValueCategory::integer;
    if (builtin == "decimal" || builtin == "float" || builtin == "double") return ValueCategory::decimal;
    if (builtin == "boolean") return ValueCategory::boolean;
    return ValueCategory::string;
}

template <typename Component>
ExpandedName name_of(Component* component) {
    // The empty name marks the type as anonymous in the model, so callers needing a distinct key
    // cannot use this result for such types.
    if (component->getAnonymous()) return {};
    return {utf8(component->getNamespace()), utf8(component->getName())};
}

// Copies Xerces components into the model by recursion: an element converts its type, a complex
// type its attributes and particles, and a particle leads back to elements. The three maps
// remember what was converted, so shared components are copied once and cycles end. The model owns
// the results; the maps merely point to them, which works because its deques do not move elements
// when they grow.
class ModelBuilder {
public:
    explicit ModelBuilder(SchemaModel& model) : model_(model) {}

    const ElementDeclaration* element(XSElementDeclaration* source) {
        // Local elements are told apart by address, because two types may each declare a local
        // element of the same name with different types.
        std::string element_key = source->getScope() == XSConstants::SCOPE_GLOBAL
                                      ? ExpandedName{utf8(source->getNamespace()), utf8(source->getName())}.text()
                                      : "#" + std::to_string(reinterpret_cast<std::uintptr_t>(source));
        if (auto found = elements_.find(element_key); found != elements_.end()) return found->second;
        ElementDeclaration& target = model_.add_element();
        // Must come before the type is converted. An element whose type contains that same element
        // comes back here during the conversion and has to find this entry, or the recursion would
        // not end.
        elements_.emplace(element_key, &target);
        target.name = {utf8(source->getNamespace()), utf8(source->getName())};
        target.global = source->getScope() == XSConstants::SCOPE_GLOBAL;
        target.nillable = source->getNillable();
        XSTypeDefinition* type = source->getTypeDefinition();
        // A declaration without a type leaves both pointers null. The category decides the cast,
        // so the two branches must not be swapped.
        if (type && type->getTypeCategory() == XSTypeDefinition::SIMPLE_TYPE)
            target.simple_type = simple(static_cast<XSSimpleTypeDefinition*>(type));
        else if (type)
            target.complex_type = complex(static_cast<XSComplexTypeDefinition*>(type));
        return &target;
    }

private:
    const SimpleType* simple(XSSimpleTypeDefinition* source) {
        if (!source) return nullptr;
        if (auto found = simple_types_.find(key(source)); found != simple_types_.end()) return found->second;
        SimpleType& target = model_.add_simple_type();
        simple_types_.emplace(key(source), &target);
        target.name = name_of(source);
        if (source->getVariety() == XSSimpleTypeDefinition::VARIETY_LIST) {
            // The item type is converted first because the list takes its built-in name and
            // category from it: a list of xs:double gets category list, builtin "double" and item
            // category decimal.
            const SimpleType* item = simple(source->getItemType());
            target.category = ValueCategory::list;
            target.builtin = item ? item->builtin : "string";
            target.item_category = item ? item->category : ValueCategory::string;
        } else {
            target.builtin = builtin_ancestor(source);
            // A union's values may belong to different member types, so they are kept as text
            // whatever the ancestor is.
            target.category = source->getVariety() == XSSimpleTypeDefinition::VARIETY_UNION
                                  ? ValueCategory::string
                                  : category_of_builtin(target.builtin);
            target.item_category = target.category;
        }
        // Xerces gives null for a type without enumeration, which leaves the vector empty.
        if (StringList* values = source->getLexicalEnumeration())
            for (XMLSize_t i = 0; i < values->size(); ++i) target.enumeration.push_back(utf8(values->elementAt(i)));
        return &target;
    }

    static std::string builtin_ancestor(XSSimpleTypeDefinition* source) {
        static const std::string xs(xml::XS_NAMESPACE);
        XSTypeDefinition* type = source;
        // Climbs the base types until one lies in the XML Schema namespace. A type restricting
        // another that restricts xs:decimal takes two steps and yields "decimal".
        while (type && utf8(type->getNamespace()) != xs) {
            XSTypeDefinition* base = type->getBaseType();
            // The root of the type hierarchy is its own base, so without this check the walk could
            // go round forever.
            if (base == type) break;
            type = base;
        }
        return type ? utf8(type->getName()) : "anySimpleType";
    }

    const ComplexType* complex(XSComplexTypeDefinition* source) {
        if (auto found = complex_types_.find(key(source)); found != complex_types_.end()) return found->second;
        ComplexType& target = model_.add_complex_type();
        complex_types_.emplace(key(source), &target);  // before the children: content models may recurse
        target.name = name_of(source);
        switch (source->getContentType()) {
            case XSComplexTypeDefinition::CONTENTTYPE_EMPTY:
                target.content = ContentKind::empty;
                break;
            case XSComplexTypeDefinition::CONTENTTYPE_SIMPLE:
                target.content = ContentKind::simple;
                target.simple_type = simple(source->getSimpleType());
                break;
            case XSComplexTypeDefinition::CONTENTTYPE_ELEMENT:
                target.content = ContentKind::element_only;
                break;
            case XSComplexTypeDefinition::CONTENTTYPE_MIXED:
                target.content = ContentKind::mixed;
                break;
        }
        if (XSAttributeUseList* uses = source->getAttributeUses())
            for (XMLSize_t i = 0; i < uses->size(); ++i) target.attributes.push_back(attribute(uses->elementAt(i)));
        target.any_attribute = source->getAttributeWildcard() != nullptr;
        // A type without child content has no particle. The walk starts with both flags false, as
        // nothing surrounds the outermost particle yet.
        if (XSParticle* particle = source->getParticle()) flatten(particle, false, false, target);
        return &target;
    }

    AttributeDeclaration attribute(XSAttributeUse* use) {
        XSAttributeDeclaration* declaration = use->getAttrDeclaration();
        AttributeDeclaration target;
        target.name = {utf8(declaration->getNamespace()), utf8(declaration->getName())};
        target.type = simple(declaration->getTypeDefinition());
        // Whether the attribute is required, and its default or fixed value, belong to its use in
        // this complex type; name and type come from the declaration.
        target.required = use->getRequired();
        if (use->getConstraintType() == XSConstants::VALUE_CONSTRAINT_DEFAULT)
            target.default_value = utf8(use->getConstraintValue());
        else if (use->getConstraintType() == XSConstants::VALUE_CONSTRAINT_FIXED)
            target.fixed_value = utf8(use->getConstraintValue());
        return target;
    }

    // Lists the element declarations under `particle` in model order,
    // carrying down whether a group around them repeats or may be left out.
    void flatten(XSParticle* particle, bool repeats, bool optional, ComplexType& target) {
        // Both flags can turn on but not off on the way down, and being passed by value they do
        // not leak to siblings. An element occurring exactly once inside a sequence with minOccurs
        // 0 and maxOccurs 5 is therefore listed as repeating and optional.
        repeats = repeats || particle->getMaxOccursUnbounded() || particle->getMaxOccurs() > 1;
        optional = optional || particle->getMinOccurs() == 0;
        switch (particle->getTermType()) {
            case XSParticle::TERM_ELEMENT:
                // The nested call may add further types to the model while `target` is still being
                // filled; the reference stays good because complex types live in a deque.
                target.children.push_back({element(particle->getElementTerm()), repeats, optional});
                break;
            case XSParticle::TERM_MODELGROUP: {
                XSModelGroup* group = particle->getModelGroupTerm();
                XSParticleList* parts = group->getParticles();
                // With two or more branches, a document may take another one, so each is optional
                // even with minOccurs 1. A choice of a single part leaves nothing to choose and
                // adds no such freedom.
                bool choice = group->getCompositor() == XSModelGroup::COMPOSITOR_CHOICE && parts && parts->size() > 1;
                for (XMLSize_t i = 0; parts && i < parts->size(); ++i)
                    flatten(parts->elementAt(i), repeats, optional || choice, target);
                break;
            }
            case XSParticle::TERM_WILDCARD:
                target.any_element = true;
                target.any_element_repeats = target.any_element_repeats || repeats;
                break;
            default:
                break;
        }
    }

    // Named types by name (Xerces may hand out one named type as several
    // objects), anonymous ones by identity.
    template <typename Component>
    static std::string key(Component* type) {
        if (!type->getAnonymous()) return name_of(type).text();
        // The "#" keeps addresses apart from names, as neither a local name nor the "{uri}" form
        // begins with it.
        return "#" + std::to_string(reinterpret_cast<std::uintptr_t>(type));
    }

    SchemaModel& model_;
    std::unordered_map<std::string, const ElementDeclaration*> elements_;  // globals by name, locals by identity
    std::unordered_map<std::string, const ComplexType*> complex_types_;
    std::unordered_map<std::string, const SimpleType*> simple_types_;
};

// Names of the global element declarations of a schema document, in the
// order the document declares them.
class GlobalElementNames : public DefaultHandler {
public:
    void startElement(const XMLCh* uri, const XMLCh* local, const XMLCh*, const Attributes& attributes) override {
        // The counter must move for every element, hence its place as the first operand, to stay
        // level with endElement. The root sees 0, its direct children 1; elements nested in types
        // or groups see 2 or more and are passed over.
        if (depth_++ != 1 || utf8(uri) != xml::XS_NAMESPACE || utf8(local) != "element") return;
        if (const XMLCh* name = attributes.getValue(u"name")) names.push_back(utf8(name));
    }
    void endElement(const XMLCh*, const XMLCh*, const XMLCh*) override { --depth_; }

    std::vector<std::string> names;

private:
    int depth_ = 0;
};

std::vector<std::string> global_element_names(const std::string& schema_text) {
    // The handler compares namespace URI and local name, so the reader has to process namespaces;
    // the schema's own prefix for XML Schema then does not matter.
    auto reader = xml::xerces::make_reader(xml::xerces::ReaderKind::namespaces);
    GlobalElementNames handler;
    reader->setContentHandler(&handler);
    try {
        xml::xerces::read(*reader, schema_text);
    } catch (...) {
        // The text compiled before, so this cannot fail; Xerces order stands then.
    }
    // If reading broke off, these are the names met up to that point; the caller appends the
    // declarations not named here.
    return handler.names;
}

}  // namespace

std::unique_ptr<SchemaModel> build_schema_model(const SchemaProcessorState& state) {
    auto model = std::make_unique<SchemaModel>();
    bool changed = false;
    XSModel* schema = state.grammar_pool->getXSModel(changed);
    // Without a compiled schema the caller gets an empty model, not null.
    if (!schema) return model;
    // One builder serves all the globals below, so that types and elements they share become
    // single objects in the model.
    ModelBuilder builder(*model);
    // Globals of the main namespace first, in the main document's order
    // (Xerces lists an element referenced before its declaration early);
    // any from included documents after them; then those of other namespaces.
    auto main_namespace = xerces_text(state.target_namespace);
    XSNamedMap<XSObject>* main_elements =
        schema->getComponentsByNamespace(XSConstants::ELEMENT_DECLARATION, main_namespace.c_str());
    std::vector<XSElementDeclaration*> ordered;
    for (const auto& name : global_element_names(state.main_schema_text)) {
        XSElementDeclaration* declaration = schema->getElementDeclaration(xerces_text(name).c_str(),
                                                                          main_namespace.c_str());
        if (declaration) ordered.push_back(declaration);
    }
    // Adds what the main document did not name. If it declares b, a and Xerces lists a, b, c, the
    // order becomes b, a, c.
    for (XMLSize_t i = 0; main_elements && i < main_elements->getLength(); ++i) {
        auto* declaration = static_cast<XSElementDeclaration*>(main_elements->item(i));
        if (std::find(ordered.begin(), ordered.end(), declaration) == ordered.end()) ordered.push_back(declaration);
    }
    std::set<const void*> seen;
    for (XSElementDeclaration* declaration : ordered) {
        // A name met twice yields the same declaration twice, and this keeps it from being listed
        // again.
        if (!seen.insert(declaration).second) continue;
        // The element may already have been converted through a reference from an earlier one; the
        // builder then returns the existing object, and this call registers it as a global.
        model->add_global(builder.element(declaration), true);
    }
    XSNamedMap<XSObject>* all_elements = schema->getComponents(XSConstants::ELEMENT_DECLARATION);
    for (XMLSize_t i = 0; all_elements && i < all_elements->getLength(); ++i) {
        auto* declaration = static_cast<XSElementDeclaration*>(all_elements->item(i));
        // This map spans all namespaces, the main one included, so the globals registered above
        // must be left out here.
        if (!seen.contains(declaration)) model->add_global(builder.element(declaration), false);
    }
    return model;
}

}  // namespace calyra::xsd::detail
