#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "xml/element_positions.h"
#include "xml/reading_bounds.h"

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
// DTD or entity is loaded. It keeps the bounds of xml/reading_bounds.h
// (nesting, entity expansion), throwing ReadingBoundExceeded beyond them.
// Text that is not well-formed throws NotWellFormed (a ValueError) naming
// the line and column.
//
// With `positions`, also records where each element's start tag begins,
// for findings to name the line and column of the element at a path.
nlohmann::ordered_json read_schemaless(std::string_view xml_text, ElementPositions* positions = nullptr);

inline constexpr const char* CHARACTER_DATA_KEY = "#text";

}  // namespace calyra::xml
