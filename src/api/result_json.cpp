/*
 * Turns a signature's result into a JSON object. The type keeps keys in the order they are
 * assigned, so the order of the statements is the order in the output.
 */
#include "api/result_json.h"

namespace calyra {

nlohmann::ordered_json result_json(const SignatureResult& result) {
    nlohmann::ordered_json value;
    value["index"] = result.index;
    value["id"] = result.id;
    value["path"] = result.path;
    value["line"] = result.line;
    value["counter_signature"] = result.counter_signature;
    value["status"] = result.status;
    value["reason"] = result.reason;
    value["notes"] = result.notes;
    value["signer"] = result.signer;
    // Without a time the key stays, with null as its value; the same holds for time_stamp.
    value["signing_time"] = result.signing_time ? nlohmann::ordered_json(*result.signing_time) : nullptr;
    value["signing_time_claimed"] = result.signing_time_claimed;
    value["signature_algorithm"] = result.signature_algorithm;
    value["digest_algorithms"] = result.digest_algorithms;
    value["time_stamp"] = result.time_stamp ? nlohmann::ordered_json(*result.time_stamp) : nullptr;
    value["time_stamp_authority"] = result.time_stamp_authority;
    return value;
}

}  // namespace calyra
