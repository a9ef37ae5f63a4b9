#pragma once

#include <nlohmann/json.hpp>

#include "xml/element.h"
#include "xml/namespace_map.h"
#include "xsd/content_order.h"
#include "xsd/schema_model.h"
#include "xsd/number_spelling.h"

namespace calyra::xsd {

// Encodes a tree of the JSON document form (see json_decoder.h) as the
// element declared by `declaration`: the tree is that element's content.
// Children are written in the order of the content model, keeping the
// tree's order where `order` says the model leaves it free (elements
// admitted by a wildcard after all others, in tree order); simple values as
// the text of their type. Keys resolve their prefixes with `namespaces`, and with the
// tree's own top-level "@xmlns:p" keys for prefixes the map lacks; those
// keys themselves are never written as attributes. `spelling` says whether
// strings that spell numbers stand for numbers (typed_value.h).
//
// Throws DccSchemaError naming the key path ("dcc:administrativeData/
// dcc:items/dcc:item[0]/dcc:name") for a key the schema does not allow
// there, an unknown prefix, or a value whose JSON kind does not fit.
xml::Element encode_from_json(const nlohmann::ordered_json& tree, const ElementDeclaration& declaration,
                              const SchemaModel& model, const xml::NamespaceMap& namespaces,
                              const ContentOrder* order = nullptr,
                              NumberSpelling spelling = NumberSpelling::typed);

}  // namespace calyra::xsd
