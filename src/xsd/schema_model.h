#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xml/namespace_map.h"

namespace calyra::xsd {

// A namespace URI with a local name. Written "{uri}local", or "local" alone
// when there is no namespace.
struct ExpandedName {
    std::string namespace_uri;
    std::string local_name;

    std::string text() const { return namespace_uri.empty() ? local_name : "{" + namespace_uri + "}" + local_name; }
    friend bool operator==(const ExpandedName&, const ExpandedName&) = default;
};

// How values of a simple type are best represented outside XML, judged by
// the type's nearest built-in XSD ancestor.
enum class ValueCategory {
    integer,  // integer and every type derived from it (long, int, nonNegativeInteger, ...)
    decimal,  // decimal, float, double
    boolean,
    list,     // a list type; see SimpleType::item_category
    string,   // everything else: string, dates, URIs, unions, ...
};

struct SimpleType {
    ExpandedName name;           // empty local name for an anonymous type
    std::string builtin;         // local name of the nearest built-in ancestor ("double", "dateTime", ...);
                                 // for a list, that of its item type
    ValueCategory category = ValueCategory::string;
    ValueCategory item_category = ValueCategory::string;  // for lists; else equal to category
    std::vector<std::string> enumeration;                 // allowed values, when restricted to a list
};

struct AttributeDeclaration {
    ExpandedName name;  // no namespace for the usual unqualified attributes
    const SimpleType* type = nullptr;
    bool required = false;
    std::optional<std::string> default_value;
    std::optional<std::string> fixed_value;
};

struct ElementDeclaration;

// One element of a content model, where it stands.
struct ContentElement {
    const ElementDeclaration* element = nullptr;
    bool can_repeat = false;  // maxOccurs above 1 on the element or on any group around it
    bool optional = false;    // minOccurs 0 on the element or any group around it, or a choice branch
};

enum class ContentKind {
    empty,         // no text, no children
    simple,        // text of `ComplexType::simple_type`, attributes beside it
    element_only,  // children only (white space between them)
    mixed,         // children and text interleaved
};

struct ComplexType {
    ExpandedName name;  // empty local name for an anonymous type
    ContentKind content = ContentKind::empty;
    const SimpleType* simple_type = nullptr;  // for simple content
    std::vector<AttributeDeclaration> attributes;
    bool any_attribute = false;  // an attribute wildcard admits further attributes
    // Element declarations of the content model, flattened depth-first in
    // model order (sequences, choices and nested groups alike). A name that
    // the model names twice appears twice. Wildcards are not listed.
    std::vector<ContentElement> children;
    bool any_element = false;          // the content model holds an element wildcard
    bool any_element_repeats = false;  // ... that admits more than one element

    // The first child of that name, or null.
    const ContentElement* find_child(const ExpandedName& name) const;
};

struct ElementDeclaration {
    ExpandedName name;
    bool global = false;
    // Exactly one of the two is set, except for an element of the
    // unrestricted type anyType, which has a complex type without name.
    const SimpleType* simple_type = nullptr;
    const ComplexType* complex_type = nullptr;
    bool nillable = false;
};

// What the schema processor knows about a built schema, in plain terms.
// Pointers stay valid for the life of the model (that is, of the processor
// that made it).
class SchemaModel {
public:
    // Global element declarations of the main schema's target namespace, in
    // the order the main schema declares them.
    const std::vector<const ElementDeclaration*>& global_elements() const { return main_globals_; }

    // A global element declaration of any namespace of the schema, or null.
    const ElementDeclaration* find_global_element(const ExpandedName& name) const;

    // The declaration at a schema path of qualified names
    // ("/dcc:digitalCalibrationCertificate/dcc:administrativeData"), whose
    // prefixes are resolved with `namespaces`; null when the path leads
    // nowhere.
    const ElementDeclaration* element_at_path(std::string_view schema_path, const xml::NamespaceMap& namespaces) const;

    // Construction, for the processor.
    ElementDeclaration& add_element() { return elements_.emplace_back(); }
    ComplexType& add_complex_type() { return complex_types_.emplace_back(); }
    SimpleType& add_simple_type() { return simple_types_.emplace_back(); }
    void add_global(const ElementDeclaration* element, bool in_main_namespace);

private:
    std::deque<ElementDeclaration> elements_;
    std::deque<ComplexType> complex_types_;
    std::deque<SimpleType> simple_types_;
    std::vector<const ElementDeclaration*> main_globals_;
    std::unordered_map<std::string, const ElementDeclaration*> globals_by_name_;
};

}  // namespace calyra::xsd
