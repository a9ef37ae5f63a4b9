#pragma once

#include <string_view>
#include <vector>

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

}  // namespace calyra::signature
