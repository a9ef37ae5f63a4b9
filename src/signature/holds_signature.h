#pragma once

#include <nlohmann/json_fwd.hpp>

namespace calyra::signature {

// Whether a tree in the JSON document form holds an XML signature (a key
// "ds:Signature" or "Signature" anywhere): written out as XML it cannot
// verify, since numbers and spacing are written anew. Kept apart from the
// verifier, so that a converter calling it loads no signature library.
bool holds_signature(const nlohmann::ordered_json& tree);

}  // namespace calyra::signature
