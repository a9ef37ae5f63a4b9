/*
 * Verifies and signs documents, translating between the public types and those of the signature
 * code below. Verification passes the document's text down and converts each result. Signing goes
 * through a fixed series of refusals: no release, a release without a place for signatures, an
 * invalid document, an unusable signer. Only then is the text signed, and the outcome is validated
 * before it is returned.
 */
#include "calyra/signatures.h"

#include <cstdio>

#include "api/registry_lock.h"
#include "calyra/dcc_schema.h"
#include "calyra/dcc_source_content.h"
#include "calyra/errors.h"
#include "signature/signing.h"
#include "signature/trust_anchors.h"
#include "signature/verification.h"

namespace calyra {

namespace {

// Takes its argument by value so that the strings and lists can be moved out; the status enum
// becomes its name.
SignatureResult public_result(signature::SignatureResult result) {
    SignatureResult out;
    out.index = result.index;
    out.id = std::move(result.id);
    out.path = std::move(result.path);
    out.line = result.line;
    out.counter_signature = result.counter_signature;
    out.status = std::string(signature::status_name(result.status));
    out.reason = std::move(result.reason);
    out.notes = std::move(result.notes);
    out.signer = std::move(result.signer);
    out.signing_time = std::move(result.signing_time);
    out.signing_time_claimed = result.signing_time_claimed;
    out.signature_algorithm = std::move(result.signature_algorithm);
    out.digest_algorithms = std::move(result.digest_algorithms);
    out.time_stamp = std::move(result.time_stamp);
    out.time_stamp_authority = std::move(result.time_stamp_authority);
    return out;
}

// Whether the release's schema has a place for ds:Signature (3.2.0 on).
bool has_signature_place(const std::string& version) {
    int major = 0, minor = 0;
    // Needs both numbers: "3.2.0" and "4.0" pass, "3.1.2" does not, and a bare "3" is refused
    // because only one is read.
    if (std::sscanf(version.c_str(), "%d.%d", &major, &minor) != 2) return false;
    return major > 3 || (major == 3 && minor >= 2);
}

// Throws with the number of errors and the text of the first; `what` tells whether the input or
// the signed text failed.
void refuse_invalid(DccSchema& schema, const DccSourceContent& source, const std::string& what) {
    const auto errors = schema.validate_dcc(source);
    if (errors.empty()) return;
    throw ValueError(what + " is not schema-valid for release " + schema.version() + " (" +
                     std::to_string(errors.size()) + " error" + (errors.size() == 1 ? "" : "s") +
                     "; dcc-validate lists them), first: " + errors.front());
}

}  // namespace

// The special members are defined here, where TrustAnchors is a complete type, as unique_ptr needs
// to delete one.
TrustStore::TrustStore(std::unique_ptr<signature::TrustAnchors> anchors) : anchors_(std::move(anchors)) {}
TrustStore::TrustStore(TrustStore&&) noexcept = default;
TrustStore& TrustStore::operator=(TrustStore&&) noexcept = default;
TrustStore::~TrustStore() = default;

TrustStore TrustStore::load(const std::filesystem::path& file_or_folder) {
    return TrustStore(std::make_unique<signature::TrustAnchors>(signature::TrustAnchors::load(file_or_folder)));
}

std::vector<SignatureResult> verify(const Document& document, const VerifyOptions& options) {
    // Without a trust store the code below gets a null pointer for the anchors.
    const signature::VerifyOptions below{options.trust ? &options.trust->anchors() : nullptr, options.allow_weak,
                                         options.at};
    std::vector<SignatureResult> results;
    for (auto& result : signature::verify_signatures(document.text(), below))
        results.push_back(public_result(std::move(result)));
    return results;
}

std::string sign(const Document& document, const SigningCredentials& credentials, bool ignore_cache) {
    const auto version = document.release();
    if (!version) throw ValueError("the DCC names no release (" + document.why_no_release() + ")");
    if (!has_signature_place(*version))
        throw ValueError("release " + *version + " has no place for a signature; 3.2.0 and later do");
    // Held by pointer so that it can be built inside the locked block and still serve both
    // validations after it.
    std::unique_ptr<DccSchema> schema;
    {
        std::lock_guard lock(schema_registry_mutex());
        schema = std::make_unique<DccSchema>(*version, ignore_cache);
    }
    // Validated before signing, so that errors already in the input are not blamed on the
    // signature.
    refuse_invalid(*schema, document.source(), "the DCC");
    const signature::SigningCredentials below{credentials.key_pem, credentials.certificate_pem, credentials.chain_pem,
                                              credentials.passphrase};
    // One instant serves both the check of the signer and the signing, so the two cannot disagree
    // about the time.
    const auto now = std::chrono::system_clock::now();
    signature::refuse_unusable_signer(below.certificate_pem, now);
    std::string text = signature::sign_document(document.text(), below, now);
    // The signed text is parsed and validated afresh; if it fails, the exception means that the
    // caller gets no text.
    refuse_invalid(*schema, DccSourceContent::from_text(text, document.name()), "the signed DCC");
    return text;
}

}  // namespace calyra
