/*
 * Parses a document under fixed bounds and answers questions about its tree: names, IDs, texts and
 * paths. read_document starts the libraries, parses with a hook that halts at a DOCTYPE, turns
 * failures into exceptions and then registers the IDs. collect_ids feeds both that registration
 * and elements_by_id, so the two agree on what an ID is. The lookups lend pointers into the tree,
 * while texts are copied out and libxml2's own buffers freed. What xmlsec reports goes through a
 * per-thread string that take_xmlsec_message empties.
 */
#include "signature/xml_document.h"

#include <libxml/parser.h>
#include <libxml/valid.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/xmlsec.h>

#include <map>
#include <mutex>
#include <vector>

#include "calyra/errors.h"
#include "support/settings.h"

namespace calyra::signature {

namespace {

// libxml2's own nesting bound when XML_PARSE_HUGE is not given.
constexpr int MAX_NESTING_DEPTH = 256;

thread_local std::string last_xmlsec_message;

void keep_xmlsec_message(const char*, int, const char*, const char*, const char* subject, int,
                         const char* message) {
    // Each report replaces the one before. Subject "a" with message "b" gives "a: b"; when one is
    // missing, the other stands without the colon.
    last_xmlsec_message.clear();
    if (subject && *subject) last_xmlsec_message += subject;
    if (message && *message) {
        if (!last_xmlsec_message.empty()) last_xmlsec_message += ": ";
        last_xmlsec_message += message;
    }
}

void ignore_libxml_message(void*, const char*, ...) {}

// Nothing a document names is ever read: no DTD, entity or resource.
xmlParserInputPtr refuse_external_entity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

// Called when the reader meets "<!DOCTYPE": stops it there, before any
// declaration of the internal subset is read.
void stop_at_doctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    // The mark is the context's own address, which read_document compares after parsing to tell
    // this stop from a syntax error.
    parser->_private = parser;  // marks the stop as ours
    xmlStopParser(parser);
}

struct ParserDeleter {
    void operator()(xmlParserCtxt* parser) const { xmlFreeParserCtxt(parser); }
};

// An Id in a foreign namespace does not count; among namespaced attributes only xml:id does,
// recognised by its namespace URI.
bool is_id_attribute(const xmlAttr* attr) {
    if (!attr->ns) {
        const auto* name = reinterpret_cast<const char*>(attr->name);
        return std::string_view(name) == "Id" || std::string_view(name) == "ID" || std::string_view(name) == "id";
    }
    return xmlStrEqual(attr->ns->href, XML_XML_NAMESPACE) && xmlStrEqual(attr->name, BAD_CAST "id");
}

std::string attribute_value(const xmlAttr* attr) {
    // libxml2 gives null for an attribute without content, which becomes an empty string here. The
    // returned buffer belongs to the caller.
    xmlChar* value = xmlNodeListGetString(attr->doc, attr->children, 1);
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

// Siblings are walked in a loop and only children by recursion, so stack use grows with nesting,
// which the parser bounds, and not with the number of elements.
void collect_ids(xmlNode* node, std::map<std::string, std::vector<xmlAttr*>>& ids) {
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        for (xmlAttr* attr = node->properties; attr; attr = attr->next)
            if (is_id_attribute(attr)) ids[attribute_value(attr)].push_back(attr);
        collect_ids(node->children, ids);
    }
}

// libxml2 registers xml:id itself; every other ID attribute is registered
// here, and an ID that several elements carry is registered for none.
void register_ids(xmlDoc* doc) {
    std::map<std::string, std::vector<xmlAttr*>> ids;
    collect_ids(doc->children, ids);
    for (const auto& [value, attrs] : ids) {
        if (attrs.size() != 1) {
            // With xml:id="a" on one element and Id="a" on another, the parser has already
            // registered the first. Removing it makes a reference to "a" resolve to nothing
            // instead of to one of the two. An element that repeats a value in Id and ID counts as
            // two as well.
            if (xmlAttr* registered = xmlGetID(doc, BAD_CAST value.c_str())) xmlRemoveID(doc, registered);
            continue;
        }
        // A lone xml:id is already registered by the parser, and adding it again would fail as a
        // duplicate.
        if (!xmlGetID(doc, BAD_CAST value.c_str())) xmlAddID(nullptr, doc, BAD_CAST value.c_str(), attrs.front());
    }
}

bool same_name(const xmlNode* a, const xmlNode* b) {
    if (a->type != XML_ELEMENT_NODE || !xmlStrEqual(a->name, b->name)) return false;
    // Namespaces are compared by URI, so differing prefixes do not matter; two elements without a
    // namespace also match.
    if (!a->ns || !b->ns) return !a->ns && !b->ns;
    return xmlStrEqual(a->ns->href, b->ns->href);
}

// libxml2 advises XML_PARSE_HUGE where a reading bound is met: an option of
// the library, not of this program, whose bounds stay.
std::string without_huge_advice(std::string reason) {
    // The constant only words this message; the limit itself is enforced by libxml2.
    if (reason.find("Excessive depth") != std::string::npos)
        return "nesting deeper than " + std::to_string(MAX_NESTING_DEPTH) + " levels is not checked";
    const auto advice = reason.find("use XML_PARSE_HUGE option");
    if (advice == std::string::npos) return reason;
    // Cuts the advice and what follows it, then the separator before it: "too long, use
    // XML_PARSE_HUGE option" becomes "too long".
    reason.erase(advice);
    while (!reason.empty() && (reason.back() == ',' || reason.back() == ' ')) reason.pop_back();
    return reason;
}

}  // namespace

void start_xmlsec() {
    static std::once_flag started;
    // If the start throws, call_once leaves the flag unset, so the next caller tries again.
    std::call_once(started, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(refuse_external_entity);
        xmlSetGenericErrorFunc(nullptr, ignore_libxml_message);
        xmlSecErrorsSetCallback(keep_xmlsec_message);
        if (xmlSecInit() < 0 || xmlSecCheckVersion() != 1 || xmlSecCryptoAppInit(nullptr) < 0 ||
            xmlSecCryptoInit() < 0)
            throw RuntimeError("the XML signature library (xmlsec1 with OpenSSL) could not be started");
    });
}

std::string take_xmlsec_message() {
    std::string message;
    message.swap(last_xmlsec_message);
    return message;
}

Document read_document(std::string_view text) {
    start_xmlsec();
    if (text.size() > settings::max_input_bytes())
        throw ValueError("the document is larger than the input bound (CALYRA_MAX_INPUT_MB)");
    std::unique_ptr<xmlParserCtxt, ParserDeleter> parser(xmlNewParserCtxt());
    if (!parser) throw RuntimeError("out of memory while reading the document");
    parser->sax->internalSubset = stop_at_doctype;
    // Cleared so that after parsing only stop_at_doctype can have set the mark.
    parser->_private = nullptr;
    // XML_PARSE_BIG_LINES keeps line numbers above 65535 usable in results and messages.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES;
    Document doc(xmlCtxtReadMemory(parser.get(), text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                   options));
    // Tested before well-formedness, so that the stopped parse is reported as a DOCTYPE and not as
    // broken XML.
    if (parser->_private == parser.get())
        throw ValueError("the document has a DOCTYPE declaration; signed certificates are read without one, so that "
                         "no DTD can change what is signed");
    if (!doc || !parser->wellFormed) {
        const xmlError* error = xmlCtxtGetLastError(parser.get());
        std::string message = "the document is not well-formed XML";
        if (error && error->message) {
            // libxml2 ends its messages with a newline, which would otherwise land inside the
            // parentheses.
            std::string reason = error->message;
            while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
            reason = without_huge_advice(reason);
            message += " (line " + std::to_string(error->line) + ": " + reason + ")";
        }
        throw ValueError(message);
    }
    if (!xmlDocGetRootElement(doc.get())) throw ValueError("the document has no root element");
    register_ids(doc.get());
    return doc;
}

// A null node or an element without a namespace gives false, so callers can pass lookup results on
// directly.
bool is_element(const xmlNode* node, const char* ns, const char* local_name) {
    return node && node->type == XML_ELEMENT_NODE && node->ns && xmlStrEqual(node->ns->href, BAD_CAST ns) &&
           xmlStrEqual(node->name, BAD_CAST local_name);
}

xmlNode* child_element(const xmlNode* parent, const char* ns, const char* local_name) {
    if (!parent) return nullptr;
    // Looks at direct children only; an element of the same name deeper down is not found.
    for (xmlNode* child = parent->children; child; child = child->next)
        if (is_element(child, ns, local_name)) return child;
    return nullptr;
}

// A missing attribute and an empty one look the same to the caller.
std::string attribute(const xmlNode* node, const char* name) {
    xmlChar* value = xmlGetNoNsProp(node, BAD_CAST name);
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

std::string text_of(const xmlNode* node) {
    // Joins the text of all descendants and keeps white space, so wrapped base64 comes back with
    // its line breaks.
    xmlChar* value = xmlNodeGetContent(node);
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

std::string element_path(const xmlNode* node) {
    std::vector<std::string> steps;
    // Climbs from the node to the root and ends at the document node, which is not an element; the
    // steps are therefore collected innermost first.
    for (; node && node->type == XML_ELEMENT_NODE; node = node->parent) {
        std::string name = reinterpret_cast<const char*>(node->name);
        if (node->ns && node->ns->prefix) name = reinterpret_cast<const char*>(node->ns->prefix) + (":" + name);
        // For the second of three like-named siblings, same ends at 3 and position at 2, giving
        // "[2]"; an only one ends with same at 1 and gets no index.
        std::size_t position = 1, same = 0;
        for (const xmlNode* sibling = node->parent ? node->parent->children : nullptr; sibling; sibling = sibling->next) {
            if (!same_name(sibling, node)) continue;
            ++same;
            if (sibling == node) position = same;
        }
        if (same > 1) name += "[" + std::to_string(position) + "]";
        steps.push_back(name);
    }
    std::string path;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) path += "/" + *step;
    return path;
}

// Unlike register_ids, this keeps values that several elements share, so a caller can detect them.
std::map<std::string, std::vector<xmlNode*>> elements_by_id(xmlDoc* doc) {
    std::map<std::string, std::vector<xmlAttr*>> ids;
    collect_ids(doc->children, ids);
    std::map<std::string, std::vector<xmlNode*>> elements;
    for (const auto& [value, attrs] : ids)
        for (xmlAttr* attr : attrs) elements[value].push_back(attr->parent);
    return elements;
}

std::string id_of(const xmlNode* node) {
    // The first ID attribute in written order wins: an element with Id="a" id="b" answers "a",
    // though both values can be registered.
    for (const xmlAttr* attr = node->properties; attr; attr = attr->next)
        if (is_id_attribute(attr)) return attribute_value(attr);
    return {};
}

}  // namespace calyra::signature
