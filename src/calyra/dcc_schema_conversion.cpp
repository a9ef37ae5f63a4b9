// Conversions between DCC documents and the JSON document form.

#include <nlohmann/json.hpp>

#include <algorithm>

#include "calyra/dcc_schema.h"
#include "xml/element_parser.h"
#include "xml/prefix_registry.h"
#include "xml/serializer.h"
#include "xsd/content_order.h"
#include "xsd/json_decoder.h"
#include "xsd/json_encoder.h"

namespace calyra {

namespace {

using Json = nlohmann::ordered_json;

// The search resumes behind the inserted text, so a `to` that itself contains `from` is not
// expanded again. `from` must not be empty, and the caller passes a prefix with its colon.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Drops the declarations of the map's own pairs from the root start tag,
// which ends at the first ">" (the serialiser escapes it in values).
void remove_release_declarations(std::string& text, const xml::NamespaceMap& namespaces) {
    std::size_t tag_end = text.find('>');
    for (const auto& [prefix, uri] : namespaces) {
        if (prefix.empty()) continue;
        const std::string declaration = " xmlns:" + prefix + "=\"" + uri + "\"";
        // Only the first match is looked at. If it lies beyond the root's start tag it belongs to
        // a descendant and stays. Each erasure shortens the start tag, so `tag_end` has to move
        // left with it, or the next declaration could be judged against a stale end.
        auto at = text.find(declaration);
        if (at == std::string::npos || at > tag_end) continue;
        text.erase(at, declaration.size());
        tag_end -= declaration.size();
    }
}

// One step of an element path: "dcc:item[2]" is the name and 2; a step
// without brackets has position 0.
std::pair<std::string, std::size_t> path_step(std::string_view step) {
    auto open = step.find('[');
    if (open == std::string_view::npos || !step.ends_with(']')) return {std::string(step), 0};
    std::size_t position = 0;
    // The length leaves out both brackets: for "dcc:item[12]", `open` is 8 and the size 12, so two
    // characters are read, giving 1 and then 12. A character that is no digit resets the position,
    // so "[1x]" counts as no position.
    for (char c : step.substr(open + 1, step.size() - open - 2))
        position = c >= '0' && c <= '9' ? position * 10 + static_cast<std::size_t>(c - '0') : 0;
    return {std::string(step.substr(0, open)), position};
}

// Whether an array met on an element path holds the element's occurrences
// rather than being the list value of the element the path ends at.
bool holds_occurrences(const Json& value, bool positioned, bool last) {
    if (!value.is_array()) return false;
    // A position, or a further step below this one, can only refer to elements. A last step
    // without a position is ambiguous, so the items decide: an array of plain values, or an empty
    // one, is taken as the element's list value and gets no index.
    if (positioned || !last) return true;
    return std::any_of(value.begin(), value.end(), [](const Json& item) { return item.is_object() || item.is_array(); });
}

// The key path of the tree member that an element path of the document
// encoded from `tree` names: "/dcc:digitalCalibrationCertificate/dcc:a/
// dcc:b[2]" is "dcc:a/dcc:b[1]" when "dcc:b" holds an array of occurrences.
// The path is followed through the tree as far as its keys match; the rest
// is appended as it stands.
std::string key_path_of(std::string_view element_path, const Json& tree) {
    std::vector<std::string_view> steps;
    // Starting at 1 skips the leading slash: "/a/b" gives "a" and then "b", where the missing
    // slash is replaced by the text's end. An empty path gives no steps and so an empty key path.
    for (std::size_t start = 1; start <= element_path.size();) {
        std::size_t slash = std::min(element_path.find('/', start), element_path.size());
        steps.push_back(element_path.substr(start, slash - start));
        start = slash + 1;
    }
    std::string path;
    const Json* node = &tree;
    for (std::size_t i = 1; i < steps.size(); ++i) {  // the root is the tree itself
        auto [key, position] = path_step(steps[i]);
        if (!path.empty()) path += '/';
        path += key;
        // `contains` must come before the lookup below, because reading an absent key of a const
        // object is undefined. Once the tree no longer matches, `node` stays null for all later
        // steps, and their positions are only changed from one-based to zero-based.
        if (!node || !node->is_object() || !node->contains(key)) {
            node = nullptr;
            if (position > 0) path += "[" + std::to_string(position - 1) + "]";
            continue;
        }
        node = &(*node)[key];
        // A position is dropped when the tree holds the element as a lone object: "/r/dcc:a[1]"
        // becomes "dcc:a", since there is no array to index.
        if (!holds_occurrences(*node, position > 0, i + 1 == steps.size())) continue;
        // An array met without a position means its first occurrence. An index beyond the array is
        // still written into the path, but following the tree ends there.
        std::size_t index = position > 0 ? position - 1 : 0;
        path += "[" + std::to_string(index) + "]";
        node = index < node->size() ? &(*node)[index] : nullptr;
    }
    return path;
}

// Used for error messages. The first non-empty prefix bound to the element's URI wins; without
// one, the expanded name is shown.
std::string qualified_name(const xml::Element& element, const xml::NamespaceMap& namespaces) {
    for (const auto& [prefix, uri] : namespaces)
        if (!prefix.empty() && uri == element.uri) return prefix + ":" + element.local_name;
    return element.expanded_name();
}

}  // namespace

// The source is prepared as for validation, then parsed, matched to its declaration and decoded by
// it. The document is not validated here, so only a root without a fitting declaration is refused
// by this method itself.
Json DccSchema::to_dict(const DccSourceContent& xml_source, xsd::NumberSpelling spelling) {
    DccSourceContent source = _process_xml_source(xml_source);
    PreparedSource prepared = prepare(source);
    xml::Element root = xml::parse_element_tree(prepared.text());

    const auto& model = _schema->model();
    const auto& namespaces = _schema->namespaces();
    // A fragment takes the declaration at the first schema path found for its element; a complete
    // document takes the global declaration of its root.
    const xsd::ElementDeclaration* declaration =
        prepared.schema_path ? model.element_at_path(*prepared.schema_path, namespaces)
                             : model.find_global_element({root.uri, root.local_name});
    // The path was found with the schema's prefixes, while the root carries the URI its own text
    // binds. A fragment that binds "dcc" to another URI keeps that binding during preparation and
    // is caught here.
    if (!declaration || declaration->name != xsd::ExpandedName{root.uri, root.local_name})
        throw DccSchemaError("The element '" + qualified_name(root, namespaces) +
                             "' is not declared at this place by the schema version " + _version + ".");
    return xsd::decode_to_json(std::move(root), declaration, model, namespaces, spelling);
}

// Encodes the data, validates the resulting text and only then returns it, so data that gives an
// invalid document ends in an exception. With `subschema_element` the result is a fragment,
// without it a whole certificate.
std::string DccSchema::to_xml_string(const Json& data, const std::optional<std::string>& subschema_element,
                                     xsd::NumberSpelling spelling) {
    const auto& model = _schema->model();
    const xsd::ElementDeclaration* declaration = nullptr;
    Json with_declarations;
    const Json* tree = &data;
    std::optional<std::string> subschema_path;
    if (subschema_element) {
        subschema_path = find_valid_xpaths_lazily(*subschema_element).next();
        if (!subschema_path)
            throw DccSchemaError("Element '" + *subschema_element +
                                 "' is not considered within the rules of schema version " + _version + ".");
        declaration = model.element_at_path(*subschema_path, _schema->namespaces());
        if (data.is_object()) {
            // The declarations go into a copy because `data` belongs to the caller. The fragment
            // needs them to be validated on its own; they are removed again before it is returned.
            // Data that is not an object cannot take such keys and is encoded as it stands.
            with_declarations = data;
            for (const auto& [prefix, uri] : _schema->namespaces())
                if (!prefix.empty()) with_declarations["@xmlns:" + prefix] = uri;
            tree = &with_declarations;
        }
    } else {
        // Only the local name is compared, so the certificate element is found whatever namespace
        // the schema version gives it.
        for (const auto* global : model.global_elements())
            if (global->name.local_name == "digitalCalibrationCertificate") declaration = global;
    }
    if (!declaration)
        throw DccSchemaError("The schema version " + _version + " declares no element to encode the data as.");

    for (const auto& [prefix, uri] : _schema->namespaces())
        if (!prefix.empty()) xml::prefix_registry().register_declared_namespace(prefix, uri);
    xsd::ContentOrder order(*_schema);
    std::string text =
        xml::serialize(xsd::encode_from_json(*tree, *declaration, model, _schema->namespaces(), &order, spelling));
    // The check has to come before the declarations are removed, because the text uses their
    // prefixes. It gets the same tree that was encoded, so that the key path it reports fits that
    // tree's arrays.
    check_encoded(text, subschema_path, *tree);
    if (subschema_element) remove_release_declarations(text, _schema->namespaces());
    return text;
}

// Translates the first schema issue back into the terms of the JSON data, since the caller has
// never seen the XML text that the issue's path refers to.
void DccSchema::check_encoded(const std::string& text, const std::optional<std::string>& schema_path,
                              const Json& tree) const {
    std::optional<xsd::ValidationIssue> first;
    _schema->validate(text, schema_path, [&](const xsd::ValidationIssue& issue) {
        first = issue;
        return false;
    });
    if (!first) return;
    // An issue at the root leaves no steps after the first, hence the empty key path and the
    // wording for the top-level object.
    std::string key_path = key_path_of(first->path, tree);
    std::string where = key_path.empty() ? "The top-level object" : "The key '" + key_path + "'";
    throw DccSchemaError(where + " does not give a valid DCC for schema version " + _version + ": " +
                         DccSchemaValidationError::from_xml_schema_err(*first).what());
}

// Returns the matching elements in JSON form, the root first if it matches, and an empty list when
// nothing does. An invalid source is refused before the search.
std::vector<Json> DccSchema::extract_elements(const DccSourceContent& xml_source, std::string_view element_name) {
    DccSourceContent source = _process_xml_source(xml_source);
    if (!is_valid(source))
        throw DccSchemaError(
            "The provided XML source is not a valid DCC or it contain errors w.r.t. the XSD rules version " +
            _version);
    xml::Element root = xml::parse_element_tree(prepare(source).text());

    std::string name(element_name);
    // Turns "dcc:list" into "{URI}list", the form `expanded_name` gives, so that matching does not
    // depend on the prefixes the document uses.
    for (const auto& [prefix, uri] : _schema->namespaces())
        if (!prefix.empty()) replace_all(name, prefix + ":", "{" + uri + "}");

    // Each match is serialised and converted as a document of its own. An element below the root
    // therefore goes through fragment preparation and is decoded by the first schema path found
    // for its name, not by the place it had in this document.
    std::vector<Json> found;
    if (root.expanded_name() == name) found.push_back(to_dict(DccSourceContent(xml::serialize(root))));
    for (const xml::Element* element : xml::find_descendants(root, name, _schema->namespaces()))
        found.push_back(to_dict(DccSourceContent(xml::serialize(*element))));
    return found;
}

}  // namespace calyra
