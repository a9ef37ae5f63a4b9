#pragma once

#include <nlohmann/json.hpp>

#include "calyra/signatures.h"

namespace calyra {

// One signature's result as the JSON object dcc-verify -f json and the
// service give: index, id, path, line, counter_signature, status, reason,
// notes, signer, signing_time (null when none), signing_time_claimed,
// signature_algorithm, digest_algorithms, time_stamp (null when none),
// time_stamp_authority.
nlohmann::ordered_json result_json(const SignatureResult& result);

}  // namespace calyra
