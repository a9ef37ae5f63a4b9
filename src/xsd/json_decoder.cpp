/*
 * Turns an XML element tree into ordered JSON by walking down from the root and choosing at each
 * element between typed, complex and untyped decoding. Attributes are written to an element's
 * object first, then its text, then its children, grouped by name. The walk keeps a path of keys
 * for error messages and collects the namespaces that keys use. Those are read only after the
 * whole tree is decoded, when the root's prefix declarations are put in front of its content.
 * Children are emptied as soon as they are decoded, so a tree can be decoded only once.
 */
#include "xsd/json_decoder.h"

#include <algorithm>

#include "calyra/errors.h"
#include "support/keyed_hash.h"
#include "xml/prefix_registry.h"
#include "xsd/json_keys.h"
#include "xsd/typed_value.h"

namespace calyra::xsd {

namespace {

using Json = nlohmann::ordered_json;

// An empty string counts as blank too, since nothing other than white space is found in it.
bool is_blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// All character data directly inside `element`: its text and the tails of its children.
std::string all_text(const xml::Element& element) {
    std::string text = element.text;
    for (const auto& child : element.children) text += child.tail;
    return text;
}

// Looks in the same places as all_text, but stops at the first text that is not blank and builds
// no string.
bool has_child_text(const xml::Element& element) {
    if (!is_blank(element.text)) return true;
    for (const auto& child : element.children)
        if (!is_blank(child.tail)) return true;
    return false;
}

bool is_nil_attribute(const xml::Attribute& attribute) {
    return attribute.uri == xml::XSI_NAMESPACE && attribute.local_name == "nil";
}

// Appends a member whose key the object cannot hold yet, without the
// object's own key search, which is linear per insertion.
Json& append_member(Json& object, std::string key, Json value) {
    // An ordered JSON object is a vector of pairs underneath, so the new pair goes straight to its
    // end. Nothing checks for duplicates here: the caller must know that the key is new. The
    // returned reference holds only until the next member is appended.
    auto& members = object.get_ref<Json::object_t&>();
    members.emplace_back(std::move(key), std::move(value));
    return members.back().second;
}

// Serves one tree: the path and the used namespaces build up during the walk and are not reset.
class Decoder {
public:
    Decoder(const SchemaModel& model, const xml::NamespaceMap& namespaces, NumberSpelling spelling)
        : model_(model), keys_(namespaces), spelling_(spelling) {}

    Json decode_root(xml::Element& root, const ElementDeclaration* declaration) {
        const std::string root_key = key(root.uri, root.local_name);
        // The path stores a pointer to the key, so root_key has to live until decoding is
        // finished. Position 0 means that no index is shown.
        path_.push_back({&root_key, 0});
        auto root_declarations = std::move(root.namespace_declarations);
        // Has to run before namespace_declarations, because decoding is what fills used_uris_.
        Json value = decode(root, declaration);

        Json object = Json::object();
        for (const auto& [prefix, uri] : namespace_declarations(root_declarations))
            append_member(object, "@xmlns:" + prefix, uri);
        // With nothing to declare, the root's value stands alone, even if it is a plain number or
        // string. A null value goes on instead and ends up as an empty object.
        if (object.empty() && !value.is_null()) return value;
        if (value.is_object()) {
            // The content's members move behind the declarations in their existing order. The keys
            // are copied, the values are moved.
            for (auto& [member_key, member] : value.get_ref<Json::object_t&>())
                append_member(object, member_key, std::move(member));
        } else if (!value.is_null()) {
            // A plain value needs a key once declarations stand beside it: 5 becomes an object
            // with the "@xmlns:" members and "$": 5.
            append_member(object, "$", std::move(value));
        }
        return object;
    }

private:
    // The "@xmlns:" pairs of the top-level object, ordered by prefix as the
    // XML text declares them: the root's own declarations that the keys can
    // use (the map's pairs), and the prefix of every further namespace that
    // a key uses, wherever the document declared it, so that the tree can
    // be encoded again by a schema that does not know that prefix.
    std::vector<std::pair<std::string, std::string>> namespace_declarations(
        const std::vector<std::pair<std::string, std::string>>& root_declarations) const {
        std::vector<std::pair<std::string, std::string>> declarations;
        TextSet prefixes;
        // The root's own declarations come first, so they win a prefix over the namespaces added
        // below. The set lets each prefix in once.
        for (const auto& [prefix, uri] : root_declarations)
            if (!prefix.empty() && keys_.binds(prefix, uri) && prefixes.insert(prefix).second)
                declarations.emplace_back(prefix, uri);
        // A namespace for which no prefix is found is left out.
        for (const auto& uri : used_uris_) {
            auto prefix = keys_.prefix_for(uri);
            if (prefix && prefixes.insert(*prefix).second) declarations.emplace_back(*prefix, uri);
        }
        // Sorting also makes the result independent of the order in which the set yields its URIs.
        std::sort(declarations.begin(), declarations.end());
        return declarations;
    }

    // The key of a name; notes the namespaces that keys use.
    std::string key(const std::string& uri, const std::string& local_name) {
        // The xml prefix is bound by the XML standard itself and needs no declaration, and a name
        // without a namespace has nothing to declare.
        if (!uri.empty() && uri != xml::XML_NAMESPACE) used_uris_.insert(uri);
        return keys_.key(uri, local_name);
    }

    Json decode(xml::Element& element, const ElementDeclaration* declaration) {
        // The mere presence of xsi:nil is enough to fail, whatever its value. Without a
        // declaration there is no rule to break, so the attribute passes.
        if (declaration && !declaration->nillable &&
            std::any_of(element.attributes.begin(), element.attributes.end(), is_nil_attribute))
            fail_element("carries xsi:nil, but the schema does not let it be nil");
        // A declaration that has neither kind of type falls through to untyped decoding, just like
        // a missing one.
        if (declaration && declaration->complex_type) return decode_complex(element, *declaration->complex_type);
        if (declaration && declaration->simple_type) return decode_simple(element, *declaration->simple_type);
        return decode_untyped(element);
    }

    Json decode_simple(const xml::Element& element, const SimpleType& type) {
        if (!element.children.empty()) fail_element("holds elements where the schema allows only text");
        // Without a complex type no attribute is declared, so only those that is_free_attribute
        // accepts get through.
        Json object = decode_attributes(element, nullptr);
        // Without attributes even an empty text goes to the type, which decides whether it is a
        // value.
        if (object.empty()) return typed(element.text, type);
        // Beside attributes (xsi:nil among them) an empty text is no value.
        if (!element.text.empty()) append_member(object, "$", typed(element.text, type));
        return object;
    }

    Json decode_complex(xml::Element& element, const ComplexType& type) {
        Json object = decode_attributes(element, &type);
        if (type.content == ContentKind::simple) {
            if (!element.children.empty()) fail_element("holds elements where the schema allows only text");
            if (object.empty()) return type.simple_type ? typed(element.text, *type.simple_type) : Json(element.text);
            if (!element.text.empty())
                append_member(object, "$",
                              type.simple_type ? typed(element.text, *type.simple_type) : Json(element.text));
            return object;
        }
        if (type.content == ContentKind::mixed) {
            // The text pieces are joined and their places between the children are not kept: text
            // "a", a child b and its tail "c" give "$": "ac" beside the member b. Blank text, such
            // as indentation, adds no member.
            std::string text = all_text(element);
            if (!is_blank(text)) append_member(object, "$", text);
        } else if (has_child_text(element)) {
            fail_element("holds text where the schema allows only elements");
        }
        decode_children(element, &type, object);
        // An element with no attributes, text or children becomes null, not an empty object.
        if (object.empty()) return Json();
        return object;
    }

    Json decode_untyped(xml::Element& element) {
        Json object = decode_attributes(element, nullptr, true);
        // A leaf without attributes keeps its text exactly, blanks included. Beside attributes or
        // children, blank text is dropped below.
        if (object.empty() && element.children.empty()) return element.text.empty() ? Json() : Json(element.text);
        std::string text = all_text(element);
        if (!is_blank(text)) append_member(object, "$", text);
        decode_children(element, nullptr, object);
        return object;
    }

    // `type` is null for untyped content, where attributes are plain texts.
    Json decode_attributes(const xml::Element& element, const ComplexType* type, bool untyped = false) {
        Json object = Json::object();
        // Attribute names are unique within an element, and so are their keys.
        for (const auto& attribute : element.attributes) {
            // The "@" keeps an attribute apart from a child of the same name. The method needs
            // this-> because the local variable hides it.
            std::string key = "@" + this->key(attribute.uri, attribute.local_name);
            const AttributeDeclaration* declaration = type ? find_attribute(*type, attribute) : nullptr;
            if (declaration && declaration->type) {
                // Decoded in a statement of its own because the error message needs the key, which
                // the next line moves away.
                Json value = typed_attribute(attribute.value, *declaration->type, key);
                append_member(object, std::move(key), std::move(value));
            } else if (declaration || untyped || is_free_attribute(attribute.uri) || (type && type->any_attribute)) {
                append_member(object, std::move(key), attribute.value);
            } else {
                throw DccSchemaError("The attribute '" + path_text() + "/" + key +
                                     "' is not allowed there by the schema.");
            }
        }
        return object;
    }

    // Both the namespace and the local name must match. Null means that the attribute is not
    // declared.
    static const AttributeDeclaration* find_attribute(const ComplexType& type, const xml::Attribute& attribute) {
        for (const auto& declaration : type.attributes)
            if (declaration.name.namespace_uri == attribute.uri && declaration.name.local_name == attribute.local_name)
                return &declaration;
        return nullptr;
    }

    // The children of one element that share a name.
    struct ChildGroup {
        // Path steps point at this string, so groups must not move while children are being
        // decoded.
        std::string key;
        const ElementDeclaration* declaration = nullptr;
        bool repeatable = false;
        // Occurrences in the whole element, complete before the first child is decoded.
        int count = 0;
        // Occurrences decoded so far, which gives the 1-based position shown in error paths.
        int decoded = 0;
        std::size_t member = 0;  // index of the group's member in the object
    };

    // Children grouped by name at their first occurrence. `type` is null
    // for untyped content, where every element is admitted any number of
    // times.
    void decode_children(xml::Element& element, const ComplexType* type, Json& object) {
        // Two passes are needed: the first counts each name, so that the second knows at the first
        // occurrence whether to make an array. Children a, b, a give group_of 0, 1, 0 and counts 2
        // and 1, and the object gets a as an array of two, then b.
        std::vector<ChildGroup> groups;
        TextMap<std::size_t> group_by_name;
        std::vector<std::size_t> group_of;
        group_of.reserve(element.children.size());
        for (const auto& child : element.children) {
            // The index offered is the one the new group gets from push_back on the next line, so
            // the map and the vector stay in step.
            auto [found, added] = group_by_name.try_emplace(child.expanded_name(), groups.size());
            if (added) groups.push_back(group_for(child, type));
            ++groups[found->second].count;
            group_of.push_back(found->second);
        }

        auto& members = object.get_ref<Json::object_t&>();
        for (std::size_t i = 0; i < element.children.size(); ++i) {
            ChildGroup& group = groups[group_of[i]];
            int position = ++group.decoded;
            path_.push_back({&group.key, group.count > 1 ? position : 0});
            Json value = decode(element.children[i], group.declaration);
            path_.pop_back();
            // Only the content is dropped. The slot stays, so the indices still match group_of.
            element.children[i] = xml::Element();  // decoded: its memory is no longer needed

            // A position above 1 means a count above 1, so the first occurrence has already made
            // the array. It is found by index because appending other members may have moved the
            // storage.
            if (position > 1) {
                (members.begin() + static_cast<std::ptrdiff_t>(group.member))->second.push_back(std::move(value));
                continue;
            }
            // Taken before the append, when the size is still the index the new member will get.
            group.member = members.size();
            // A repeatable element is an array even when it occurs once, so that its form does not
            // depend on the document. The key is copied, since later siblings still point at it.
            if (group.repeatable || group.count > 1)
                append_member(object, group.key, Json::array()).push_back(std::move(value));
            else
                append_member(object, group.key, std::move(value));
        }
    }

    ChildGroup group_for(const xml::Element& child, const ComplexType* type) {
        ChildGroup group{key(child.uri, child.local_name)};
        ExpandedName name{child.uri, child.local_name};
        if (!type) {
            group.repeatable = true;
        } else {
            group.declaration = find_child(*type, name, group.repeatable);
            if (!group.declaration) {
                if (!type->any_element) {
                    // The child is not on the path yet, and the message should name it and not its
                    // parent. No pop is needed, because the next call throws.
                    path_.push_back({&group.key, 0});
                    fail_element("is not allowed there by the schema");
                }
                group.repeatable = type->any_element_repeats;
            }
        }
        // Reached by wildcard and untyped children. If no global declaration exists either, the
        // null leads to untyped decoding.
        if (!group.declaration) group.declaration = model_.find_global_element(name);
        return group;
    }

    // A name may stand at several places in the content model. The first gives the declaration,
    // but the loop goes on, because one repeatable place is enough to set the flag.
    static const ElementDeclaration* find_child(const ComplexType& type, const ExpandedName& name, bool& repeatable) {
        const ElementDeclaration* found = nullptr;
        for (const auto& child : type.children) {
            if (child.element->name != name) continue;
            if (!found) found = child.element;
            repeatable = repeatable || child.can_repeat;
        }
        return found;
    }

    // The mismatch knows only the reason, so the value and the path are added here to make a full
    // sentence.
    Json typed(const std::string& text, const SimpleType& type) {
        try {
            return decode_simple_value(text, type, spelling_);
        } catch (const ValueMismatch& mismatch) {
            throw DccSchemaError("The value '" + text + "' of '" + path_text() + "' " + mismatch.what() + ".");
        }
    }

    // An attribute is no step of the path, so its key is added to the message separately.
    Json typed_attribute(const std::string& text, const SimpleType& type, const std::string& key) {
        try {
            return decode_simple_value(text, type, spelling_);
        } catch (const ValueMismatch& mismatch) {
            throw DccSchemaError("The value '" + text + "' of '" + path_text() + "/" + key + "' " + mismatch.what() +
                                 ".");
        }
    }

    [[noreturn]] void fail_element(const std::string& reason) {
        throw DccSchemaError("The element '" + path_text() + "' " + reason + ".");
    }

    // Builds paths such as "/p:list/p:item[2]", where the second p:item is meant. Steps with
    // position 0 get no index.
    std::string path_text() const {
        std::string text;
        for (const auto& step : path_) {
            text += "/" + *step.key;
            if (step.position > 0) text += "[" + std::to_string(step.position) + "]";
        }
        return text;
    }

    // The way down to the element being decoded; a position only where
    // siblings share the name.
    struct PathStep {
        // Not owned: it points at the root's key or a group's key, which must outlive the step.
        const std::string* key;
        int position;
    };

    const SchemaModel& model_;
    JsonKeys keys_;
    NumberSpelling spelling_;
    std::vector<PathStep> path_;
    // Filled by key() during the walk and read once at the end.
    TextSet used_uris_;
};

}  // namespace

// The tree is taken by value because decoding empties it. A caller that still needs its tree must
// pass a copy.
Json decode_to_json(xml::Element root, const ElementDeclaration* declaration, const SchemaModel& model,
                    const xml::NamespaceMap& namespaces, NumberSpelling spelling) {
    return Decoder(model, namespaces, spelling).decode_root(root, declaration);
}

}  // namespace calyra::xsd
