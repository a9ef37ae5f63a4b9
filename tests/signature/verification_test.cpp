/*
 * Signs small documents with keys from a shared test PKI, runs verify_signatures over the XML and
 * checks the status, reason and details that come back. Most tests go through only_result, which
 * insists on exactly one signature and uses the PKI's root as anchor unless told otherwise.
 * Revocation data is built separately, as OCSP or CRL values, and added to the already signed
 * document as unsigned properties. The trust table pairs signers, anchors and such data; the tests
 * after it settle how far a claimed signing time counts.
 */
#include "signature/verification.h"

#include <gtest/gtest.h>

#include "signed_fixture.h"
#include "calyra/errors.h"

namespace calyra::signature {
namespace {

using namespace calyra::testing;
using std::chrono::hours;

// Loaded once, on the first call. The static object outlives that call, so its address can serve
// as a default argument and be handed out by root_trust.
const TrustAnchors& root_anchor() {
    static const TrustAnchors anchors = TrustAnchors::load(TestPki::shared().root_pem);
    return anchors;
}

const TrustAnchors& other_anchor() {
    static const TrustAnchors anchors = TrustAnchors::load(TestPki::shared().other_root_pem);
    return anchors;
}

// Zero or several signatures throw, which fails the test instead of letting it examine an
// arbitrary result. A null trust stands for no anchors at all. The default argument is evaluated
// at each call that omits it, not at start-up.
SignatureResult only_result(const std::string& document, const TrustAnchors* trust = &root_anchor(),
                            bool allow_weak = false) {
    const auto results = verify_signatures(document, {trust, allow_weak});
    if (results.size() != 1) throw std::runtime_error("expected one signature, found " + std::to_string(results.size()));
    return results.front();
}

TEST(SignatureVerification, SignedCertificateIsValidWithItsSignerTimeAndAlgorithms) {
    const auto result = only_result(signed_with_status(TestPki::shared().signer));
    EXPECT_EQ(result.status, SignatureStatus::valid) << result.reason;
    EXPECT_EQ(result.reason, "");
    EXPECT_EQ(result.signer, "CN=Test Signer,O=Calyra Test Lab");
    ASSERT_TRUE(result.signing_time);
    // Even a valid result keeps its time marked as claimed: the status does not turn the signer's
    // own statement into a proven time.
    EXPECT_TRUE(result.signing_time_claimed);
    EXPECT_EQ(result.signature_algorithm, "ecdsa-sha256");
    // The repeated name is intended: equal algorithms are listed again, not folded into one.
    EXPECT_EQ(result.digest_algorithms, (std::vector<std::string>{"sha256", "sha256"}));
    EXPECT_EQ(result.path, "/dcc:digitalCalibrationCertificate/ds:Signature");
    // The index counts from 1, so the only signature of a document has index 1, not 0.
    EXPECT_EQ(result.index, 1u);
    EXPECT_GT(result.line, 1u);
}

TEST(SignatureVerification, RsaKeysSignWithRsaSha256) {
    const auto result = only_result(signed_with_status(TestPki::shared().rsa_signer));
    EXPECT_EQ(result.status, SignatureStatus::valid) << result.reason;
    // The algorithm follows the signer's key: the same helper gives ecdsa-sha256 for the default
    // signer.
    EXPECT_EQ(result.signature_algorithm, "rsa-sha256");
}

TEST(SignatureVerification, DocumentWithoutSignatureHasNoResult) {
    // A readable document without a signature gives an empty list, not an exception; ValueError is
    // kept for text that cannot be checked.
    EXPECT_TRUE(verify_signatures(SMALL_DCC, {&root_anchor()}).empty());
}

TEST(SignatureVerification, NestingBeyondTheReadingBoundIsNamedAsSuch) {
    std::string deep;
    // 300 levels exceed the bound of 256, and every tag is closed, so depth is the only thing
    // wrong with this text.
    for (int i = 0; i < 300; ++i) deep += "<a>";
    for (int i = 0; i < 300; ++i) deep += "</a>";
    try {
        verify_signatures(deep, {});
        ADD_FAILURE() << "read";
    } catch (const ValueError& failure) {
        const std::string message = failure.what();
        EXPECT_NE(message.find("nesting deeper than 256 levels is not checked"), std::string::npos) << message;
        // XML_PARSE_HUGE is a libxml2 parser option. Its name here would mean that the parser's
        // own advice had reached the user, who has no such switch in this call.
        EXPECT_EQ(message.find("XML_PARSE_HUGE"), std::string::npos) << message;
    }
}

TEST(SignatureVerification, UnreadableDocumentsCannotBeChecked) {
    // The first two texts are not well-formed. The other two are, so their refusal turns on the
    // DOCTYPE part: an internal entity in one, an external file in the other.
    for (const std::string& text : {std::string("<a><b></a>"), std::string(""),
                                   std::string("<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>"),
                                   std::string("<!DOCTYPE a SYSTEM 'file:///etc/passwd'><a/>")})
        EXPECT_THROW(verify_signatures(text, {}), ValueError) << text;
}

// Rows hold functions, not results, so keys, anchors and revocation data are fetched or built only
// when the loop reaches the row.
struct TrustCase {
    const char* name;
    const PkiCertificate& (*signer)();
    const TrustAnchors* (*trust)();
    std::string (*validation_data)();
    SignatureStatus expected;
    const char* reason_part;
};

const PkiCertificate& good_signer() { return TestPki::shared().signer; }
const PkiCertificate& revoked_signer() { return TestPki::shared().revoked_signer; }
const PkiCertificate& expired_signer() { return TestPki::shared().expired_signer; }
const PkiCertificate& other_signer() { return TestPki::shared().other_signer; }
const TrustAnchors* root_trust() { return &root_anchor(); }
const TrustAnchors* other_trust() { return &other_anchor(); }
const TrustAnchors* no_trust() { return nullptr; }
std::string nothing() { return ""; }
// The last argument is an offset in seconds from now: -3600 * 24 is -86400, a revocation one day
// ago.
std::string revoked_by_ocsp() {
    const auto& pki = TestPki::shared();
    return ocsp_values(ocsp_response(pki.revoked_signer, pki.intermediate, -3600 * 24));
}
std::string revoked_by_crl() {
    const auto& pki = TestPki::shared();
    return crl_values(crl(&pki.revoked_signer, pki.intermediate, -3600 * 24));
}
std::string good_by_ocsp() { return fresh_status(TestPki::shared().signer); }
// An OCSP response that says "revoked" but is signed by a certificate of another hierarchy.
std::string forged_ocsp() {
    const auto& pki = TestPki::shared();
    PkiCertificate forger = pki.other_root;
    PkiCertificate issuer_named = pki.intermediate;
    // Only the key of the local copy is swapped. The response still names the intermediate as
    // issuer, but its signature does not match the intermediate's public key; the shared PKI stays
    // as it was for other tests.
    issuer_named.key = forger.key;
    return ocsp_values(ocsp_response(pki.signer, issuer_named, -3600));
}

TEST(SignatureVerification, TrustAtTheSigningTime) {
    // Rows without an anchor or a path carry no revocation data either, yet expect untrusted: a
    // missing path outranks a missing status. The forged row expects indeterminate, the outcome of
    // having no status, and not revoked.
    const TrustCase cases[] = {
        {"trusted root", good_signer, root_trust, good_by_ocsp, SignatureStatus::valid, ""},
        {"no anchors", good_signer, no_trust, nothing, SignatureStatus::untrusted, "no trust anchors"},
        {"wrong anchor", good_signer, other_trust, nothing, SignatureStatus::untrusted, "no path"},
        {"other hierarchy", other_signer, root_trust, nothing, SignatureStatus::untrusted, "no path"},
        {"expired signer", expired_signer, root_trust, nothing, SignatureStatus::expired_at_signing, "expired"},
        {"revoked by OCSP", revoked_signer, root_trust, revoked_by_ocsp, SignatureStatus::revoked, "revoked at"},
        {"revoked by CRL", revoked_signer, root_trust, revoked_by_crl, SignatureStatus::revoked, "revoked at"},
        {"good by OCSP", good_signer, root_trust, good_by_ocsp, SignatureStatus::valid, ""},
        {"forged OCSP ignored", good_signer, root_trust, forged_ocsp, SignatureStatus::indeterminate,
         "no revocation status"},
    };
    for (const auto& c : cases) {
        std::string document = signed_by(c.signer());
        const std::string data = c.validation_data();
        // Adding the data after signing keeps the signature intact, because unsigned properties
        // lie outside what it covers.
        if (!data.empty()) document = with_unsigned_properties(document, data);
        const auto result = only_result(document, c.trust());
        EXPECT_EQ(status_name(result.status), status_name(c.expected)) << c.name << ": " << result.reason;
        // An empty reason_part is found at position 0 of any text, so the valid rows are decided
        // by their status alone.
        EXPECT_NE(result.reason.find(c.reason_part), std::string::npos) << c.name << ": " << result.reason;
    }
}

TEST(SignatureVerification, AValidResultWithFreshStatusLeavesNothingToNote) {
    const auto with_status = only_result(signed_with_status(TestPki::shared().signer));
    EXPECT_EQ(with_status.status, SignatureStatus::valid) << with_status.reason;
    EXPECT_TRUE(with_status.notes.empty());
}

TEST(SignatureVerification, ExpiredSignerIsNotValidAtAClaimedTimeWithinItsValidity) {
    // Only a time-stamp could prove that the signature came before expiry.
    const auto when = std::chrono::system_clock::now() - hours(24 * 30);
    const auto& signer = TestPki::shared().expired_signer;
    // Fresh status is supplied so that missing revocation data cannot be the cause of the
    // indeterminate result. The table's expired signer, signed without an explicit time, gets
    // expired_at_signing instead.
    const auto result = only_result(with_unsigned_properties(signed_by(signer, SMALL_DCC, when), fresh_status(signer)));
    EXPECT_EQ(result.status, SignatureStatus::indeterminate) << result.reason;
    EXPECT_TRUE(result.signing_time_claimed);
}

TEST(SignatureVerification, RevocationAfterAClaimedSigningTimeStillCounts) {
    // Nothing vouches for the claimed time, so a key holder could write any.
    const auto& pki = TestPki::shared();
    // The claimed time is 120 hours back and the revocation one hour back, so the revocation falls
    // 119 hours after the claimed signing and must still win.
    const auto when = std::chrono::system_clock::now() - hours(24 * 5);
    const std::string document = with_unsigned_properties(
        signed_by(pki.revoked_signer, SMALL_DCC, when),
        ocsp_values(ocsp_response(pki.revoked_signer, pki.intermediate, -3600)));
    const auto result = only_result(document);
    EXPECT_EQ(result.status, SignatureStatus::revoked);
    EXPECT_NE(result.reason.find("claimed"), std::string::npos) << result.reason;
}

}  // namespace
}  // namespace calyra::signature
