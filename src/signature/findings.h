#pragma once

#include <string_view>
#include <vector>

#include "calyra/finding.h"
#include "signature/verification.h"

namespace calyra::signature {

// For a checker of many files, findings of kind `signature` (rule
// "signature"):
// - an error at the signature's start tag for every signature that is not
//   valid and trusted;
// - a warning or note for each of the verifier's notes (a warning where a
//   time-stamp was set aside or a revocation status is missing or late),
//   and a note for a valid signature whose signing time is only claimed;
// - for a document without signatures, "not signed" at its root: an error
//   for release 3.2.0 and later, which have a place for a signature, else
//   a note.
// Throws ValueError as verify_signatures does.
std::vector<Finding> signature_findings(std::string_view document, const VerifyOptions& options);

// The finding for one result that is not valid.
Finding finding_of(const SignatureResult& result);

}  // namespace calyra::signature
