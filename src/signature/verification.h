#pragma once

#include <cstddef>
#include <ctime>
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
    // The time a signature time-stamp states (the verified one that vouches
    // for the signing time, else the first that could be read), and the
    // subject of its authority's certificate.
    std::optional<std::string> time_stamp;
    std::string time_stamp_authority;
};

struct VerifyOptions {
    // Without anchors every signature is at best untrusted.
    const TrustAnchors* trust = nullptr;
    // Accept SHA-1 and MD5 digests and signatures, and certificates signed
    // with them or with keys that are too short.
    bool allow_weak = false;
    // The time everything is judged as of; the present time when absent.
    std::optional<std::time_t> at = std::nullopt;
};

// The instant an ISO 8601 date and time names ("2023-06-21T10:00:00Z"; a
// time without offset is UTC); a date alone names the end of that day, so
// that what was signed during it counts. Absent when the text is none.
std::optional<std::time_t> instant_of(std::string_view text, bool date_alone_allowed = false);

// What verifying a whole document found.
struct DocumentVerification {
    std::vector<SignatureResult> signatures;
    std::string schema_version;  // the root's schemaVersion attribute; empty when it has none
    std::string root_path;       // "/dcc:digitalCalibrationCertificate"
    std::size_t root_line = 0;
};

// verify_signatures, with what a checker needs to report a document that
// is not signed.
DocumentVerification verify_document(std::string_view document, const VerifyOptions& options);

// Verifies every ds:Signature of a document; those beyond MAX_SIGNATURES
// are indeterminate, unchecked. Throws ValueError when the
// text cannot be checked at all (not well-formed, beyond a reading bound,
// with a DOCTYPE). A document without signatures gives no result.
std::vector<SignatureResult> verify_signatures(std::string_view document, const VerifyOptions& options);

}  // namespace calyra::signature
