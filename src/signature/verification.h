#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "signature/trust_anchors.h"

namespace calyra::signature {

// Each reference digests what it names, often the whole document: these
// bounds keep the work of one document proportional to its size.
inline constexpr std::size_t MAX_SIGNATURES = 64;
inline constexpr std::size_t MAX_REFERENCES = 16;

enum class SignatureStatus { valid, invalid, untrusted, revoked, expired_at_signing, indeterminate };

// "valid", "invalid", "untrusted", "revoked", "expired at signing", "indeterminate".
std::string_view status_name(SignatureStatus status);

// What verifying one ds:Signature found.
struct SignatureResult {
    std::size_t index = 0;    // 1-based, in document order
    std::string id;           // the signature's Id; may be empty
    std::string path;         // "/dcc:digitalCalibrationCertificate/ds:Signature"
    std::size_t line = 0;     // of its start tag
    bool counter_signature = false;
    SignatureStatus status = SignatureStatus::indeterminate;
    std::string reason;       // why it is not valid; empty when valid
    std::vector<std::string> notes;  // what a valid result leaves unchecked
    std::string signer;       // subject of the certificate that verified it; empty when none did
    std::optional<std::string> signing_time;  // UTC, "2026-12-15T10:00:00Z"
    bool signing_time_claimed = true;         // false when a verified time-stamp gives it
    std::string signature_algorithm;          // "rsa-sha256"
    std::vector<std::string> digest_algorithms;  // one per reference
};

struct VerifyOptions {
    // Without anchors every signature is at best untrusted.
    const TrustAnchors* trust = nullptr;
    // Accept SHA-1 and MD5 digests and signatures.
    bool allow_weak = false;
};

// Verifies every ds:Signature of a document; those beyond MAX_SIGNATURES
// are indeterminate, unchecked. Throws ValueError when the
// text cannot be checked at all (not well-formed, beyond a reading bound,
// with a DOCTYPE). A document without signatures gives no result.
std::vector<SignatureResult> verify_signatures(std::string_view document, const VerifyOptions& options);

}  // namespace calyra::signature
