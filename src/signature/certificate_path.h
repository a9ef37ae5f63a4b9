#pragma once

// Whether a signer's certificate leads to a trust anchor at the signing
// time and was not revoked by then, from what the document embeds.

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

struct PathVerdict {
    SignatureStatus status = SignatureStatus::valid;
    std::string reason;
    std::vector<std::string> notes;
};

// `at` is the signing time; without one the path is checked at the present
// time. With a claimed time, a certificate revoked at any time counts as
// revoked: the claim cannot show that the signature came first.
PathVerdict check_path(X509* signer, const TrustAnchors& trust, const PathEvidence& evidence,
                       std::optional<std::time_t> at, bool time_claimed);

}  // namespace calyra::signature
