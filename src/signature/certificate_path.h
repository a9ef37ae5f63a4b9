#pragma once

// Whether a certificate leads to a trust anchor at a given time and was not
// revoked by then, from what the document embeds.

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "signature/openssl_values.h"
#include "signature/trust_anchors.h"
#include "signature/verification.h"

namespace calyra::signature {

struct TrustAnchors::Certificates {
    std::vector<Certificate> anchors;
};

// Certificates, CRLs and OCSP responses a signature carries.
struct PathEvidence {
    std::vector<Certificate> certificates;
    std::vector<Crl> crls;
    std::vector<OcspResponse> ocsp_responses;
};

// Why a path does not hold at the time it was checked at, where that
// matters to the caller.
enum class PathProblem { none, out_of_validity, other };

struct PathVerdict {
    SignatureStatus status = SignatureStatus::valid;
    std::string reason;
    std::vector<std::string> notes;
    PathProblem problem = PathProblem::none;
};

// How the verdicts name the certificate checked and the time it is checked at.
struct PathWording {
    std::string subject = "the signer's certificate";
    std::string moment = "the signing time";
    std::string status_moment = "the signing time";  // the time PathCheck::status_from holds
};

struct PathCheck {
    std::time_t at = 0;  // every certificate of the path must be valid then
    // A signing time that is only claimed: a certificate revoked at any time
    // counts as revoked, since the claim cannot show that the signature came
    // first.
    std::optional<std::time_t> claimed_signing_time;
    // When set, every certificate below the anchor needs a revocation status
    // issued at or after this time, else the path is indeterminate; when not,
    // a missing status is a note.
    std::optional<std::time_t> status_from;
    // OCSP responders' certificates are judged at this time.
    std::time_t validation_time = 0;
    // Accept certificates signed with SHA-1 or MD5 and keys below 112 bits
    // of strength (RSA below 2048 bits) or EC keys below 256 bits.
    bool allow_weak = false;
};

PathVerdict check_path(X509* cert, const TrustAnchors& trust, const PathEvidence& evidence, const PathCheck& check,
                       const PathWording& wording = {});

}  // namespace calyra::signature
