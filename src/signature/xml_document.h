#pragma once

// Documents as libxml2 and xmlsec read them, kept inside src/signature.

#include <libxml/tree.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace calyra::signature {

inline constexpr const char* DSIG_NS = "http://www.w3.org/2000/09/xmldsig#";
inline constexpr const char* XADES_NS = "http://uri.etsi.org/01903/v1.3.2#";

// Starts libxml2, xmlsec and its OpenSSL back end once per process, with
// their messages caught instead of printed and with no external entity or
// resource ever loaded, whatever a document names.
void start_xmlsec();

// The last message xmlsec reported on this thread (empty when none), and
// forgetting it.
std::string take_xmlsec_message();

struct DocumentDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Document = std::unique_ptr<xmlDoc, DocumentDeleter>;

// Reads a whole document with the bounds every reader keeps: at most
// max_input_bytes, no network, no external DTD or entity, no entity
// substituted, libxml2's own nesting and text bounds (no XML_PARSE_HUGE).
// A DOCTYPE stops the reading: a DTD could declare ID attributes and default
// values, changing which element a reference names and what is signed.
// Attributes named Id, ID or id (and xml:id) are registered as IDs when
// their value is unique in the document. Throws ValueError naming why the
// text cannot be read.
Document read_document(std::string_view text);

// Namespace test for an element.
bool is_element(const xmlNode* node, const char* ns, const char* local_name);

// The first child element with this name, or nullptr.
xmlNode* child_element(const xmlNode* parent, const char* ns, const char* local_name);

// An attribute without namespace, or empty.
std::string attribute(const xmlNode* node, const char* name);

// The element's text content.
std::string text_of(const xmlNode* node);

// "/dcc:a/dcc:b[2]/ds:Signature": prefixes as written, a 1-based position
// only where an element has siblings of the same name.
std::string element_path(const xmlNode* node);

// Every element carrying an ID attribute, by its value: more than one
// element under one value means a copied or forged element.
std::map<std::string, std::vector<xmlNode*>> elements_by_id(xmlDoc* doc);

// The value of an element's ID attribute (Id, ID, id, xml:id), or empty.
std::string id_of(const xmlNode* node);

}  // namespace calyra::signature
