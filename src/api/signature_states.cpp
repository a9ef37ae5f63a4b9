/*
 * Turns verification results into the lines a page shows, such as "invalid: reason". A signing
 * time is marked as claimed or time-stamped; without one the text stays empty and unmarked.
 */
#include "api/signature_states.h"

namespace calyra {

std::vector<render::SignatureState> signature_states(const std::vector<SignatureResult>& results) {
    std::vector<render::SignatureState> states;
    for (const auto& result : results) {
        std::string signing_time = result.signing_time.value_or("");
        if (result.signing_time) signing_time += result.signing_time_claimed ? " (claimed)" : " (time-stamped)";
        states.push_back({result.status + (result.reason.empty() ? "" : ": " + result.reason), result.signer,
                          signing_time, result.valid()});
    }
    return states;
}

}  // namespace calyra
