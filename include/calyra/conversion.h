#pragma once

#include <string>
#include <string_view>

#include "calyra/document.h"
#include "calyra/export.h"

namespace calyra {

struct ConversionOptions {
    // Load the release's schema from its published address, not the cache.
    bool ignore_cache = false;
    // Whether a release that is neither cached nor bundled may be fetched.
    bool allow_network = true;
};

// The certificate as the JSON text dcc2json writes: elements as members,
// attributes as "@name", simple content typed by its schema (numbers,
// booleans, lists), text under "$". Throws ValueError for a document that
// names no release or is not well-formed, and what loading the release's
// schema throws.
CALYRA_API std::string to_json(const Document& document, const ConversionOptions& options = {});

// The certificate that a JSON text of that form describes, as XML text
// with its declaration, as json2dcc writes it. The release is the JSON's
// "@schemaVersion". Throws ValueError for a text that is not such JSON,
// NotFoundError for a release that cannot be had.
CALYRA_API std::string to_xml(std::string_view json_text, const ConversionOptions& options = {});

}  // namespace calyra
