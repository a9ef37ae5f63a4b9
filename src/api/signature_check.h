#pragma once

#include "api/check_pipeline.h"
#include "calyra/signatures.h"

namespace calyra {

// The signature findings of each text, placed at their signature's start
// tag; a text the verifier cannot read gives one finding of kind error.
TextCheck signature_check(const TrustStore& trust, bool allow_weak);

}  // namespace calyra
