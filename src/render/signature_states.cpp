/*
 * Turns each signature result, in the order given, into one state of plain text plus a flag that
 * is true for the valid status alone.
 */
#include "render/signature_states.h"

namespace calyra::render {

std::vector<SignatureState> signature_states(const std::vector<signature::SignatureResult>& results) {
    std::vector<SignatureState> states;
    for (const auto& result : results) {
        // A result without a signing time keeps an empty text and gets no suffix.
        std::string signing_time = result.signing_time.value_or("");
        if (result.signing_time) signing_time += result.signing_time_claimed ? " (claimed)" : " (time-stamped)";
        states.push_back({std::string(signature::status_name(result.status)) +
                              (result.reason.empty() ? "" : ": " + result.reason),
                          result.signer, signing_time, result.status == signature::SignatureStatus::valid});
    }
    return states;
}

}  // namespace calyra::render
