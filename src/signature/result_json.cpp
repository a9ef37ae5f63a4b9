/*
 * Writes one verification result as a JSON object whose keys keep the order in which they are
 * assigned here.
 */
#include "signature/result_json.h"

namespace calyra::signature {

nlohmann::ordered_json result_json(const SignatureResult& result) {
    nlohmann::ordered_json value;
    value["index"] = result.index;
    value["id"] = result.id;
    value["path"] = result.path;
    value["line"] = result.line;
    value["counter_signature"] = result.counter_signature;
    value["status"] = status_name(result.status);
    value["reason"] = result.reason;
    value["notes"] = result.notes;
    value["signer"] = result.signer;
    // The key is present even without a signing time, with null as its value, so that readers find
    // the same set of keys in each result.
    value["signing_time"] = result.signing_time ? nlohmann::ordered_json(*result.signing_time) : nullptr;
    value["signing_time_claimed"] = result.signing_time_claimed;
    value["signature_algorithm"] = result.signature_algorithm;
    value["digest_algorithms"] = result.digest_algorithms;
    return value;
}

}  // namespace calyra::signature
