/*
 * Builds an XML element tree from a JSON tree, led by the declaration of the root. Prefixes
 * declared at the top level are learned first, since every later key is resolved through them.
 * Each value is then encoded by its complex type, its simple type or as untyped content, and the
 * children of a complex type are gathered and sorted into model order before they are encoded in
 * turn. A path of keys is kept along the way, so that errors can say where in the JSON they arose.
 */
#include "xsd/json_encoder.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "calyra/errors.h"
#include "support/utf8.h"
#include "xml/prefix_registry.h"
#include "xsd/json_keys.h"
#include "xsd/typed_value.h"

namespace calyra::xsd {

namespace {

using Json = nlohmann::ordered_json;

// The colon is part of the test, so a key such as "@xmlnsx" is still an ordinary attribute.
bool is_namespace_key(const std::string& key) { return key == "@xmlns" || key.starts_with("@xmlns:"); }

// The characters an XML 1.0 document can carry.
bool is_xml_character(char32_t c) {
    // Of the control characters below 0x20 only tab, line feed and carriage return pass. The gaps
    // further up leave out the surrogates and U+FFFE and U+FFFF.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           c >= 0x10000;
}

// One child element to write and where the content model puts it.
struct PendingChild {
    // Sort key among the children of a complex type. Untyped content is not sorted and leaves it
    // at 0.
    std::size_t model_position;
    const std::string* key;
    ExpandedName name;
    const ElementDeclaration* declaration;
    // Points into the caller's tree, so nothing is copied before the child is encoded.
    const Json* value;
    // Decides, together with the type, how an array value is read.
    bool repeatable;
};

// Whether the element's value is itself an array (a list type).
bool is_list_valued(const ElementDeclaration* declaration) {
    if (!declaration) return false;
    const SimpleType* type = declaration->simple_type;
    // With simple content the text is described by the type inside the complex type, so that one
    // is tested.
    if (declaration->complex_type && declaration->complex_type->content == ContentKind::simple)
        type = declaration->complex_type->simple_type;
    return type && type->category == ValueCategory::list;
}

// An array under a child key holds the occurrences of the element, except
// for an element of a list type that cannot repeat: there an array of
// single values is the list itself.
bool holds_occurrences(const PendingChild& child) {
    if (!child.value->is_array()) return false;
    // An empty array differs by case: for a repeatable element it means no occurrences and writes
    // nothing, while for a list type that cannot repeat it is one element with an empty list.
    if (child.repeatable || !is_list_valued(child.declaration)) return true;
    // Items of a list are single values. An object among them, say one with attributes and "$",
    // shows that the array is not the list itself.
    return std::any_of(child.value->begin(), child.value->end(),
                       [](const Json& item) { return item.is_array() || item.is_object(); });
}

// Serves one tree: the prefixes learned from the root stay in keys_, and path_ follows the
// descent.
class Encoder {
public:
    Encoder(const SchemaModel& model, const xml::NamespaceMap& namespaces, const ContentOrder* order,
            NumberSpelling spelling)
        : model_(model), keys_(namespaces), order_(order), spelling_(spelling) {}

    xml::Element encode_root(const Json& tree, const ElementDeclaration& declaration) {
        // Must come before encode, because keys further down may use these prefixes. A prefix that
        // is already known keeps its binding. The 7 is the length of "@xmlns:", so "@xmlns:p"
        // yields "p".
        if (tree.is_object())
            for (const auto& [key, value] : tree.items())
                if (key.starts_with("@xmlns:") && value.is_string())
                    keys_.add_prefix_if_absent(key.substr(7), value.get<std::string>());
        // The tree does not hold the root's name, so it comes from the declaration.
        return encode(declaration.name, tree, &declaration);
    }

private:
    // The complex type is tried first. A null declaration, or one without a type, leads to untyped
    // encoding.
    xml::Element encode(const ExpandedName& name, const Json& value, const ElementDeclaration* declaration) {
        xml::Element element;
        element.uri = name.namespace_uri;
        element.local_name = name.local_name;
        if (declaration && declaration->complex_type)
            encode_complex(element, value, *declaration->complex_type);
        else if (declaration && declaration->simple_type)
            encode_simple(element, value, *declaration->simple_type);
        else
            encode_untyped(element, value);
        return element;
    }

    void encode_simple(xml::Element& element, const Json& value, const SimpleType& type) {
        if (!value.is_object()) {
            // The empty key makes an error name the element itself and not a member of it.
            element.text = typed_text(value, type, "");
            return;
        }
        // If "$" is missing, the text stays empty.
        for (const auto& [key, member] : value.items()) {
            if (key == "$")
                element.text = typed_text(member, type, "$");
            else if (key.starts_with('@'))
                encode_attribute(element, key, member, nullptr);
            else
                fail(key, "names an element where the schema allows only text");
        }
    }

    void encode_complex(xml::Element& element, const Json& value, const ComplexType& type) {
        bool simple = type.content == ContentKind::simple;
        // A value that is no object can only be text. Null gives an empty element where elements
        // or mixed content are expected, but with simple content it goes to the value encoder like
        // other values.
        if (!value.is_object()) {
            if (simple)
                element.text = type.simple_type ? typed_text(value, *type.simple_type, "") : untyped_text(value, "");
            else if (type.content == ContentKind::mixed && value.is_string())
                element.text = untyped_text(value, "");
            else if (!value.is_null())
                fail("", "must be an object, not " + json_kind(value));
            return;
        }
        // Children are collected first because JSON keys may come in a different order than the
        // schema demands. Attributes and text have no such order and are written at once.
        std::vector<PendingChild> children;
        for (const auto& [key, member] : value.items()) {
            if (key.starts_with('@')) {
                encode_attribute(element, key, member, &type);
            } else if (key == "$") {
                if (simple)
                    element.text =
                        type.simple_type ? typed_text(member, *type.simple_type, "$") : untyped_text(member, "$");
                else if (type.content == ContentKind::mixed)
                    element.text = untyped_text(member, "$");
                else
                    fail("$", "holds text where the schema allows only elements");
            } else if (simple) {
                fail(key, "names an element where the schema allows only text");
            } else {
                children.push_back(place_child(key, member, type));
            }
        }
        // With a model of a, b, c and no given order, the keys c and a get positions 2 and 0, so a
        // is written first. Stability matters for equal positions: wildcard children share one and
        // keep the order of their keys.
        std::stable_sort(children.begin(), children.end(), [](const PendingChild& a, const PendingChild& b) {
            return a.model_position < b.model_position;
        });
        for (const auto& child : children) encode_child(element, child);
    }

    void encode_untyped(xml::Element& element, const Json& value) {
        if (!value.is_object()) {
            // Null leaves an element without text.
            if (!value.is_null()) element.text = untyped_text(value, "");
            return;
        }
        // No schema sets an order here, so children are written as their keys come.
        for (const auto& [key, member] : value.items()) {
            if (key.starts_with('@'))
                encode_attribute(element, key, member, nullptr, true);
            else if (key == "$")
                element.text = untyped_text(member, "$");
            else
                encode_child(element, free_child(key, member, true));
        }
    }

    // Finds where a key belongs in the content model, or admits it through the wildcard. The whole
    // value under a key gets one position, even if the name stands at several places.
    PendingChild place_child(const std::string& key, const Json& value, const ComplexType& type) {
        ExpandedName name = resolve(key);
        std::optional<PendingChild> placed;
        for (std::size_t i = 0; i < type.children.size(); ++i) {
            const ContentElement& candidate = type.children[i];
            if (candidate.element->name != name) continue;
            // A given order replaces the schema's own sequence as the source of positions.
            std::size_t rank = order_ ? order_->rank(type, i) : i;
            // The first match sets the position and declaration. Further matches can only turn the
            // repeatable flag on.
            if (!placed) placed = PendingChild{rank, &key, name, candidate.element, &value, false};
            placed->repeatable = placed->repeatable || candidate.can_repeat;
        }
        if (placed) return *placed;
        if (!type.any_element) fail(key, "names no element that the schema allows there");
        PendingChild child = free_child(key, value, type.any_element_repeats);
        // One past the last index of the model, so without a given order wildcard children follow
        // the declared ones.
        child.model_position = type.children.size();
        return child;
    }

    // An element admitted by a wildcard, or inside untyped content (where
    // any element may repeat): typed by its global declaration if any.
    PendingChild free_child(const std::string& key, const Json& value, bool repeatable) {
        ExpandedName name = resolve(key);
        // The position 0 is only a start value, which place_child overwrites for wildcard
        // children.
        return {0, &key, name, model_.find_global_element(name), &value, repeatable};
    }

    void encode_child(xml::Element& parent, const PendingChild& child) {
        // A single value or a list gives one element, and its path step has no index.
        if (!holds_occurrences(child)) {
            path_.push_back(*child.key);
            parent.children.push_back(encode(child.name, *child.value, child.declaration));
            path_.pop_back();
            return;
        }
        std::size_t index = 0;
        for (const auto& item : *child.value) {
            // The index counts from 0, as JSON arrays do: the second item under "p:item" is
            // reported as "p:item[1]".
            path_.push_back(*child.key + "[" + std::to_string(index++) + "]");
            if (item.is_array()) fail("", "must be a single element, not an array");
            parent.children.push_back(encode(child.name, item, child.declaration));
            path_.pop_back();
        }
    }

    void encode_attribute(xml::Element& element, const std::string& key, const Json& value, const ComplexType* type,
                          bool untyped = false) {
        // The serialiser declares what names use; other declarations are
        // kept for what values may use.
        if (is_namespace_key(key)) {
            // The plain "@xmlns" key and values that are not strings are passed over without an
            // error.
            if (key.starts_with("@xmlns:") && value.is_string())
                element.namespace_declarations.emplace_back(key.substr(7), value.get<std::string>());
            return;
        }
        // Skips the "@" for the lookup, while an error still shows the full key.
        ExpandedName name = resolve(key, 1);
        const AttributeDeclaration* declaration = nullptr;
        if (type)
            for (const auto& candidate : type->attributes)
                if (candidate.name == name) declaration = &candidate;
        // Filled by one of the branches below or not used at all, since fail throws.
        std::string text;
        if (declaration && declaration->type)
            text = typed_text(value, *declaration->type, key);
        else if (declaration || untyped || is_free_attribute(name.namespace_uri) || (type && type->any_attribute))
            text = untyped_text(value, key);
        else
            fail(key, "names no attribute that the schema allows there");
        element.attributes.push_back({name.namespace_uri, name.local_name, std::move(text)});
    }

    // The skipped characters are left out of the lookup only. A name that cannot be resolved ends
    // the encoding, so callers need no check.
    ExpandedName resolve(const std::string& key, std::size_t skip = 0) {
        auto name = keys_.name(std::string_view(key).substr(skip));
        if (!name) fail(key, "is not a name with a known prefix");
        return *name;
    }

    // Adds the place to a mismatch, which carries only the reason. No return is needed after the
    // catch, because fail throws.
    std::string typed_text(const Json& value, const SimpleType& type, const std::string& key) {
        try {
            return checked_text(encode_simple_value(value, type, spelling_), key);
        } catch (const ValueMismatch& mismatch) {
            fail(key, mismatch.what());
        }
    }

    std::string untyped_text(const Json& value, const std::string& key) {
        try {
            return checked_text(encode_untyped_value(value), key);
        } catch (const ValueMismatch& mismatch) {
            fail(key, mismatch.what());
        }
    }

    // The serialiser would refuse such a character later, without saying
    // where it stands in the tree.
    std::string checked_text(std::string text, const std::string& key) {
        // The loop has no step of its own: next_code_point moves the position on past the
        // character it read.
        for (std::size_t position = 0; position < text.size();) {
            char32_t c = utf8::next_code_point(text, position);
            if (is_xml_character(c)) continue;
            // Large enough for the longest code point, "U+10FFFF", which takes 9 bytes with its
            // end mark.
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            std::string path = key_path(key);
            throw DccSchemaError(std::string("The character ") + code + " cannot be written in an XML document (" +
                                 (path.empty() ? "the top-level value" : "key '" + path + "'") + ").");
        }
        return text;
    }

    // `key` below the current path; empty for the current element itself.
    std::string key_path(const std::string& key) const {
        std::string path;
        for (const auto& step : path_) path += (path.empty() ? "" : "/") + step;
        if (!key.empty()) path += (path.empty() ? "" : "/") + key;
        return path;
    }

    // An empty path means the root itself, which has no key to quote. Each reason is worded to
    // continue the sentence.
    [[noreturn]] void fail(const std::string& key, const std::string& reason) {
        std::string path = key_path(key);
        if (path.empty()) throw DccSchemaError("The top-level value " + reason + ".");
        throw DccSchemaError("The key '" + path + "' " + reason + ".");
    }

    const SchemaModel& model_;
    JsonKeys keys_;
    // May be null, in which case the schema's own sequence counts.
    const ContentOrder* order_;
    NumberSpelling spelling_;
    // Holds strings, not pointers, because steps with an index are put together on the spot.
    std::vector<std::string> path_;
};

}  // namespace

// The encoder exists for this call only, so prefixes learned from one tree do not reach the next.
// The tree itself is only read.
xml::Element encode_from_json(const Json& tree, const ElementDeclaration& declaration, const SchemaModel& model,
                              const xml::NamespaceMap& namespaces, const ContentOrder* order,
                              NumberSpelling spelling) {
    return Encoder(model, namespaces, order, spelling).encode_root(tree, declaration);
}

}  // namespace calyra::xsd
