#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "calyra/finding.h"
#include "signature/verification.h"

namespace calyra::signature {

// For a checker of many files: one finding of kind `signature` (rule
// "signature", at the signature's start tag) for every signature of the
// document that is not valid and trusted; none for a document without
// signatures. Throws ValueError as verify_signatures does.
std::vector<Finding> signature_findings(std::string_view document, const VerifyOptions& options);

// The finding for one result that is not valid.
Finding finding_of(const SignatureResult& result);

// Whether a tree in the JSON document form holds an XML signature (a key
// "ds:Signature" or "Signature" anywhere): written out as XML it cannot
// verify, since numbers and spacing are written anew.
bool holds_signature(const nlohmann::ordered_json& tree);

}  // namespace calyra::signature
