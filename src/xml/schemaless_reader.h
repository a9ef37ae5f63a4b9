#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace calyra::xml {

// Decodes an XML document without any schema into an ordered keyed tree of
// texts, nulls, mappings and lists, for the content checks to search.
//
// - The result is a mapping with one entry: the root element's qualified
//   name as written ("dcc:digitalCalibrationCertificate") to its value.
// - An element without attributes and child elements decodes to its text,
//   trimmed of XML white space at both ends; when nothing is left (an empty
//   element, or white space only) it decodes to null.
// - Any other element decodes to a mapping: first "@" + attribute name (as
//   written) to the attribute's text, in document order, then one entry per
//   distinct child name (as written, prefix kept, never resolved) in order
//   of first appearance. Children sharing a name form one list in document
//   order; a single child is not wrapped.
// - Character data beside attributes or children is kept, trimmed, under
//   CHARACTER_DATA_KEY when anything is left; an element or attribute name
//   can never start with "#", so that key never collides with one.
// - Namespace declarations (xmlns, xmlns:*) are not attributes of the
//   document's content and are left out. Comments and processing
//   instructions take no part; CDATA sections are character data.
// - Nothing is converted: every value is text.
//
// The reader refuses to touch the file system or the network: no external
// DTD or entity is loaded, entity expansion is bounded, and elements may
// nest at most MAX_NESTING_DEPTH deep. Text that is not well-formed throws
// ValueError naming the line and column.
nlohmann::ordered_json read_schemaless(std::string_view xml_text);

inline constexpr const char* CHARACTER_DATA_KEY = "#text";
inline constexpr int MAX_NESTING_DEPTH = 5000;

}  // namespace calyra::xml
