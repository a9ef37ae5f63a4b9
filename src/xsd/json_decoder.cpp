#include "xsd/json_decoder.h"

#include <algorithm>
#include <unordered_map>

#include "support/errors.h"
#include "xml/prefix_registry.h"
#include "xsd/json_keys.h"
#include "xsd/typed_value.h"

namespace calyra::xsd {

namespace {

using Json = nlohmann::ordered_json;

bool is_blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// All character data directly inside `element`: its text and the tails of its children.
std::string all_text(const xml::Element& element) {
    std::string text = element.text;
    for (const auto& child : element.children) text += child.tail;
    return text;
}

bool has_child_text(const xml::Element& element) {
    if (!is_blank(element.text)) return true;
    for (const auto& child : element.children)
        if (!is_blank(child.tail)) return true;
    return false;
}

bool is_free_attribute(const std::string& uri) { return uri == xml::XSI_NAMESPACE || uri == xml::XML_NAMESPACE; }

class Decoder {
public:
    Decoder(const SchemaModel& model, const xml::NamespaceMap& namespaces) : model_(model), keys_(namespaces) {}

    Json decode_root(const xml::Element& root, const ElementDeclaration* declaration) {
        path_.push_back(keys_.key(root.uri, root.local_name));
        Json value = decode(root, declaration);
        if (root.namespace_declarations.empty()) return value.is_null() ? Json::object() : value;

        // Ordered by prefix, as the XML text declares them, so that a
        // document written from the tree decodes to the same tree.
        auto declarations = root.namespace_declarations;
        std::sort(declarations.begin(), declarations.end());
        Json object = Json::object();
        for (const auto& [prefix, uri] : declarations)
            if (!prefix.empty()) object["@xmlns:" + prefix] = uri;
        if (value.is_object()) {
            for (auto& [key, member] : value.items()) object[key] = std::move(member);
        } else if (!value.is_null()) {
            object["$"] = std::move(value);
        }
        return object;
    }

private:
    Json decode(const xml::Element& element, const ElementDeclaration* declaration) {
        if (declaration && declaration->complex_type) return decode_complex(element, *declaration->complex_type);
        if (declaration && declaration->simple_type) return decode_simple(element, *declaration->simple_type);
        return decode_untyped(element);
    }

    Json decode_simple(const xml::Element& element, const SimpleType& type) {
        if (!element.children.empty()) fail_element("holds elements where the schema allows only text");
        Json object = decode_attributes(element, nullptr);
        Json value = typed(element.text, type);
        if (object.empty()) return value;
        if (!element.text.empty()) object["$"] = std::move(value);
        return object;
    }

    Json decode_complex(const xml::Element& element, const ComplexType& type) {
        Json object = decode_attributes(element, &type);
        if (type.content == ContentKind::simple) {
            if (!element.children.empty()) fail_element("holds elements where the schema allows only text");
            if (object.empty()) return type.simple_type ? typed(element.text, *type.simple_type) : Json(element.text);
            if (!element.text.empty())
                object["$"] = type.simple_type ? typed(element.text, *type.simple_type) : Json(element.text);
            return object;
        }
        if (type.content == ContentKind::mixed) {
            std::string text = all_text(element);
            if (!is_blank(text)) object["$"] = text;
        } else if (has_child_text(element)) {
            fail_element("holds text where the schema allows only elements");
        }
        decode_children(element, &type, object);
        return object.empty() ? Json() : object;
    }

    Json decode_untyped(const xml::Element& element) {
        Json object = decode_attributes(element, nullptr, true);
        if (object.empty() && element.children.empty()) return element.text.empty() ? Json() : Json(element.text);
        std::string text = all_text(element);
        if (!is_blank(text)) object["$"] = text;
        decode_children(element, nullptr, object);
        return object;
    }

    // `type` is null for untyped content, where attributes are plain texts.
    Json decode_attributes(const xml::Element& element, const ComplexType* type, bool untyped = false) {
        Json object = Json::object();
        for (const auto& attribute : element.attributes) {
            std::string key = "@" + keys_.key(attribute.uri, attribute.local_name);
            const AttributeDeclaration* declaration = type ? find_attribute(*type, attribute) : nullptr;
            if (declaration && declaration->type) {
                object[key] = typed_attribute(attribute.value, *declaration->type, key);
            } else if (declaration || untyped || is_free_attribute(attribute.uri) || (type && type->any_attribute)) {
                object[key] = attribute.value;
            } else {
                throw DccSchemaError("The attribute '" + path_text() + "/" + key +
                                     "' is not allowed there by the schema.");
            }
        }
        return object;
    }

    static const AttributeDeclaration* find_attribute(const ComplexType& type, const xml::Attribute& attribute) {
        for (const auto& declaration : type.attributes)
            if (declaration.name.namespace_uri == attribute.uri && declaration.name.local_name == attribute.local_name)
                return &declaration;
        return nullptr;
    }

    // Children grouped by name at their first occurrence. `type` is null
    // for untyped content, where every element is admitted.
    void decode_children(const xml::Element& element, const ComplexType* type, Json& object) {
        std::unordered_map<std::string, int> counts;
        for (const auto& child : element.children) ++counts[child.expanded_name()];
        std::unordered_map<std::string, int> seen;

        for (const auto& child : element.children) {
            std::string name = child.expanded_name();
            ExpandedName expanded{child.uri, child.local_name};
            const ElementDeclaration* declaration = nullptr;
            bool repeatable = false;
            if (type) {
                declaration = find_child(*type, expanded, repeatable);
                if (!declaration && !type->any_element) {
                    path_.push_back(keys_.key(child.uri, child.local_name));
                    fail_element("is not allowed there by the schema");
                }
            }
            if (!declaration) declaration = model_.find_global_element(expanded);

            int count = counts[name];
            int position = ++seen[name];
            std::string key = keys_.key(child.uri, child.local_name);
            path_.push_back(count > 1 ? key + "[" + std::to_string(position) + "]" : key);
            Json value = decode(child, declaration);
            path_.pop_back();

            if (repeatable || count > 1) {
                if (position == 1) object[key] = Json::array();
                object[key].push_back(std::move(value));
            } else {
                object[key] = std::move(value);
            }
        }
    }

    static const ElementDeclaration* find_child(const ComplexType& type, const ExpandedName& name, bool& repeatable) {
        const ElementDeclaration* found = nullptr;
        for (const auto& child : type.children) {
            if (child.element->name != name) continue;
            if (!found) found = child.element;
            repeatable = repeatable || child.can_repeat;
        }
        return found;
    }

    Json typed(const std::string& text, const SimpleType& type) {
        try {
            return decode_simple_value(text, type);
        } catch (const ValueMismatch& mismatch) {
            throw DccSchemaError("The value '" + text + "' of '" + path_text() + "' " + mismatch.what() + ".");
        }
    }

    Json typed_attribute(const std::string& text, const SimpleType& type, const std::string& key) {
        try {
            return decode_simple_value(text, type);
        } catch (const ValueMismatch& mismatch) {
            throw DccSchemaError("The value '" + text + "' of '" + path_text() + "/" + key + "' " + mismatch.what() +
                                 ".");
        }
    }

    [[noreturn]] void fail_element(const std::string& reason) {
        throw DccSchemaError("The element '" + path_text() + "' " + reason + ".");
    }

    std::string path_text() const {
        std::string text;
        for (const auto& step : path_) text += "/" + step;
        return text;
    }

    const SchemaModel& model_;
    JsonKeys keys_;
    std::vector<std::string> path_;
};

}  // namespace

Json decode_to_json(const xml::Element& root, const ElementDeclaration* declaration, const SchemaModel& model,
                    const xml::NamespaceMap& namespaces) {
    return Decoder(model, namespaces).decode_root(root, declaration);
}

}  // namespace calyra::xsd
