/*
 * Checks how signature_states() words a SignatureResult for display: the status joined with its
 * reason, the signer as given, the signing time with its origin, and the valid flag. Each table
 * row goes in alone and must come back as one state.
 */
#include "api/signature_states.h"

#include <gtest/gtest.h>

namespace calyra {
namespace {

SignatureResult result_of(std::string status, std::string reason, std::optional<std::string> time, bool claimed) {
    SignatureResult result;
    result.status = std::move(status);
    result.reason = std::move(reason);
    result.signer = "CN=Signer";
    result.signing_time = std::move(time);
    result.signing_time_claimed = claimed;
    return result;
}

// A reason is appended after a colon only if there is one, and a missing time gives an empty text
// even with the claimed flag set. Only the "valid" rows expect true.
TEST(SignatureStates, StateTextSignerAndTimeComeFromEachResult) {
    const struct {
        SignatureResult result;
        const char* status;
        const char* signing_time;
        bool valid;
    } cases[] = {
        {result_of("valid", "", "2026-08-01T10:00:00Z", true), "valid", "2026-08-01T10:00:00Z (claimed)",
         true},
        {result_of("valid", "", "2026-08-01T10:00:00Z", false), "valid",
         "2026-08-01T10:00:00Z (time-stamped)", true},
        {result_of("invalid", "the digest does not match", std::nullopt, true),
         "invalid: the digest does not match", "", false},
        {result_of("untrusted", "no path", "2026-08-01T10:00:00Z", true), "untrusted: no path",
         "2026-08-01T10:00:00Z (claimed)", false},
    };
    for (const auto& c : cases) {
        const auto states = signature_states({c.result});
        ASSERT_EQ(states.size(), 1u);
        EXPECT_EQ(states[0].status, c.status);
        EXPECT_EQ(states[0].signer, "CN=Signer");
        EXPECT_EQ(states[0].signing_time, c.signing_time);
        EXPECT_EQ(states[0].valid, c.valid) << c.status;
    }
}

}  // namespace
}  // namespace calyra
