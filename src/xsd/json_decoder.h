#pragma once

#include <nlohmann/json.hpp>

#include "xml/element.h"
#include "xml/namespace_map.h"
#include "xsd/schema_model.h"
#include "xsd/number_spelling.h"

namespace calyra::xsd {

// Decodes `root` into the JSON document form: the root's content as the
// top-level value, its namespace declarations first as "@xmlns:p" keys
// (those the namespace map holds, ordered by prefix), then "@" + attribute name, then "$" for text beside attributes or
// children, then children under their qualified names, each group in
// document order. An element the schema lets repeat (or that occurs more
// than once) is an array. Simple values are typed (see typed_value.h).
// Elements admitted by a wildcard are decoded by their global declaration
// when one exists, otherwise untyped (text, or objects of texts).
// Names use the prefixes of `namespaces`. `spelling` says whether numbers
// keep the spelling of the text.
//
// `declaration` is the root's declaration, or null to decode untyped. The
// tree is taken over and released part by part as it is decoded.
// Throws DccSchemaError, naming the element path, for content the form
// cannot carry faithfully: an undeclared element or attribute, text where
// only elements may stand, a value that does not fit its type.
nlohmann::ordered_json decode_to_json(xml::Element root, const ElementDeclaration* declaration,
                                      const SchemaModel& model, const xml::NamespaceMap& namespaces,
                                      NumberSpelling spelling = NumberSpelling::typed);

}  // namespace calyra::xsd
