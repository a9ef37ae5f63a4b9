#pragma once

#include <chrono>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calyra/document.h"
#include "calyra/export.h"
#include "calyra/finding.h"

namespace calyra {

namespace signature {
class TrustAnchors;
}

// The certificates a user trusts as roots of the signers' certificate
// paths. Loaded once, then only read: any number of threads may verify
// with one store at once.
class CALYRA_API TrustStore {
public:
    // Every PEM certificate of the file, or of every regular file of the
    // folder (not below it). Throws ValueError when it cannot be read or
    // holds no certificate.
    static TrustStore load(const std::filesystem::path& file_or_folder);

    TrustStore(TrustStore&&) noexcept;
    TrustStore& operator=(TrustStore&&) noexcept;
    ~TrustStore();

    // The anchors as the layers below the API hold them.
    const signature::TrustAnchors& anchors() const { return *anchors_; }

private:
    explicit TrustStore(std::unique_ptr<signature::TrustAnchors> anchors);
    std::unique_ptr<signature::TrustAnchors> anchors_;
};

// What verifying one ds:Signature found.
struct SignatureResult {
    std::size_t index = 0;  // 1-based, in document order
    std::string id;
    std::string path;       // of the ds:Signature element
    std::size_t line = 0;   // of its start tag
    bool counter_signature = false;
    // "valid", "invalid", "untrusted", "revoked", "expired at signing" or
    // "indeterminate".
    std::string status;
    std::string reason;              // why it is not valid; empty when valid
    std::vector<std::string> notes;  // what a valid result leaves unchecked
    std::string signer;              // subject of the certificate that verified it
    std::optional<std::string> signing_time;  // UTC, "2026-12-15T10:00:00Z"
    bool signing_time_claimed = true;         // false when a verified time-stamp gives it
    std::string signature_algorithm;
    std::vector<std::string> digest_algorithms;
    std::optional<std::string> time_stamp;
    std::string time_stamp_authority;

    bool valid() const { return status == "valid"; }
};

struct VerifyOptions {
    // Without anchors every signature is at best untrusted.
    const TrustStore* trust = nullptr;
    // Accept SHA-1 and MD5 digests and signatures, and certificates signed
    // with them or with short keys.
    bool allow_weak = false;
    // The time everything is judged as of; now when absent.
    std::optional<std::time_t> at;
};

// Verifies every signature of the document, in document order; none for a
// document without signatures. Throws ValueError for a text the verifier
// cannot read (not well-formed, with a DOCTYPE, beyond a reading bound).
CALYRA_API std::vector<SignatureResult> verify(const Document& document, const VerifyOptions& options = {});

// What signing needs: PEM texts of the private key, the signer's
// certificate and the certificates between it and a root (may be empty).
struct SigningCredentials {
    std::string key_pem;
    std::string certificate_pem;
    std::string chain_pem;
    std::optional<std::string> passphrase;  // for an encrypted key
};

// The certificate with an enveloped XAdES baseline signature. Refuses
// (ValueError) a release without a place for a signature (before 3.2.0), a
// certificate or a result that is not schema-valid, a signer's certificate
// that cannot sign now, and a certificate signed already.
CALYRA_API std::string sign(const Document& document, const SigningCredentials& credentials,
                            bool ignore_cache = false);

}  // namespace calyra
