#pragma once

// The page's signature states, from what the verifier found.

#include <vector>

#include "calyra/signatures.h"
#include "render/certificate_page.h"

namespace calyra {

// One state per result, in order: the status with its reason ("invalid:
// ..."), the signer, the signing time (marked as claimed, or as
// time-stamped when a time-stamp vouches for it), shown as good only when
// valid.
std::vector<render::SignatureState> signature_states(const std::vector<SignatureResult>& results);

}  // namespace calyra
