#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace calyra::signature {

// What signing needs: PEM texts of the private key, the signer's
// certificate and (optionally) the certificates between it and a root.
struct SigningCredentials {
    std::string key_pem;
    std::string certificate_pem;
    std::string chain_pem;
    std::optional<std::string> passphrase;  // for an encrypted key
};

// The document with an enveloped XAdES baseline (B-B) signature as the
// last child of its root: exclusive canonicalisation, RSA or ECDSA with
// SHA-256 by the key's type, SignedProperties with the signing time and
// SigningCertificateV2, the certificate and chain in KeyInfo. The rest of
// the document keeps its content (libxml2 writes it anew). Throws
// ValueError for a key or certificate that cannot be used, for a text that
// cannot be read and for a document that is signed already (the new
// enveloped signature would change what the old one signed, breaking it),
// unless `beside_existing` asks for that.
std::string sign_document(std::string_view document, const SigningCredentials& credentials,
                          std::chrono::system_clock::time_point signing_time, bool beside_existing = false);

// Throws ValueError naming why the signer's certificate (the first of the
// PEM text) cannot make a signature that verifies: expired or not yet valid
// at `at`, or a key usage with neither digitalSignature nor nonRepudiation.
void refuse_unusable_signer(std::string_view certificate_pem, std::chrono::system_clock::time_point at);

}  // namespace calyra::signature
