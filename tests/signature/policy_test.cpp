// The validation policy: when a signature that holds cryptographically is
// valid. Each case names the EN 319 102-1 indication and sub-indication its
// result stands for.

#include <gtest/gtest.h>

#include "signature/verification.h"
#include "signed_fixture.h"

namespace calyra::signature {
namespace {

using namespace calyra::testing;
using std::chrono::hours;
using std::chrono::system_clock;

// Offsets in seconds; negative ones lie in the past. The largest used here, 3 * 365 * DAY, is
// 94608000 and fits a 32-bit long.
constexpr long HOUR = 3600, DAY = 24 * HOUR;

const TestPki& pki() { return TestPki::shared(); }

// The case table and its default options keep the address of this object, so it has to be one
// static that lives through the whole run.
const TrustAnchors& root_anchor() {
    static const TrustAnchors anchors = TrustAnchors::load(TestPki::shared().root_pem);
    return anchors;
}

system_clock::time_point from_now(long seconds) { return system_clock::now() + std::chrono::seconds(seconds); }

// The nullopt stands where a revoked certificate has its revocation time, so the response says
// good. this_update moves the time of issue: -2 * DAY gives a response issued two days ago.
std::string good_ocsp(const PkiCertificate& who, const PkiCertificate& issuer, long this_update = 0) {
    return ocsp_response(who, issuer, std::nullopt, this_update);
}

// The intermediate's own status, issued now by the root.
std::string intermediate_status() { return good_ocsp(pki().intermediate, pki().root); }

// The token covers the signature value of exactly this text. Signing again would give another
// value, so callers sign once, keep the text, and embed the stamp in that same text; the
// properties added are unsigned and leave the value as it was.
std::string stamp_at(const std::string& signed_text, long at) {
    return signature_time_stamp(time_stamp_token(pki().tsa, canonical_signature_value(signed_text), {.at = at}));
}

// The document is a function, not a string, so it is signed when its case runs and its offsets
// count from that moment. The indication is only printed when a case fails; no assertion compares
// it.
struct PolicyCase {
    const char* name;
    const char* en_319_102_1;  // the indication/sub-indication of the reference validator
    std::string (*document)();
    SignatureStatus expected;
    const char* reason_part;
    // Rows that say nothing else are judged now, against the test root, with weak algorithms
    // refused. Others override the second member to accept weak algorithms, or the third to set
    // the validation time.
    VerifyOptions options = {&root_anchor()};
};

std::string fresh() { return signed_with_status(pki().signer); }
std::string no_revocation_values() { return signed_by(pki().signer); }
std::string revoked_signer_without_revocation_values() { return signed_by(pki().revoked_signer); }
// The chain below the root has two certificates, and each needs a status. Here the signer's is
// good, so the reason must name the intermediate.
std::string only_signer_status() {
    return with_unsigned_properties(signed_by(pki().signer), ocsp_values(good_ocsp(pki().signer, pki().intermediate)));
}
// Two days older than the signature, which is made now. The intermediate's status is fresh, so the
// signer's response is the only thing missing.
std::string stale_ocsp() {
    return with_unsigned_properties(signed_by(pki().signer),
                                    ocsp_values({good_ocsp(pki().signer, pki().intermediate, -2 * DAY),
                                                 intermediate_status()}));
}
// The CRL comes from the intermediate and can speak only for certificates which that one issued.
// The status of the intermediate itself still has to come from the root, here as an OCSP response.
std::string stale_crl() {
    return with_unsigned_properties(signed_by(pki().signer),
                                    revocation_values({crl(nullptr, pki().intermediate, 0, -2 * DAY)},
                                                      {intermediate_status()}));
}
std::string fresh_crl() {
    const std::string signed_text = signed_by(pki().signer);
    return with_unsigned_properties(signed_text,
                                    revocation_values({crl(nullptr, pki().intermediate, 0)}, {intermediate_status()}));
}
// A lab's earlier GOOD response, copied beside a signature that a trusted
// time-stamp proves was made after the key was revoked.
std::string copied_response_after_revocation() {
    // Claimed and stamped one hour ago, while the good response is three days old: it was issued
    // 71 hours before the proven time and cannot count. The expected result is therefore
    // indeterminate, neither valid nor revoked.
    const std::string signed_text = signed_by(pki().revoked_signer, SMALL_DCC, from_now(-HOUR));
    return with_unsigned_properties(signed_text, stamp_at(signed_text, -HOUR) +
                                                     ocsp_values({good_ocsp(pki().revoked_signer, pki().intermediate,
                                                                            -3 * DAY),
                                                                  intermediate_status()}));
}
// Revoked one day ago and signed now, so the revocation comes before the signature.
std::string revoked_by_ocsp() {
    return with_unsigned_properties(signed_by(pki().revoked_signer),
                                    ocsp_values({ocsp_response(pki().revoked_signer, pki().intermediate, -DAY),
                                                 intermediate_status()}));
}
// The signer's own status is good. A revoked certificate higher in the chain gives the same status
// as a revoked signer, and only the reason tells which one it was.
std::string revoked_intermediate() {
    return with_unsigned_properties(signed_by(pki().signer),
                                    ocsp_values({good_ocsp(pki().signer, pki().intermediate),
                                                 ocsp_response(pki().intermediate, pki().root, -DAY)}));
}
// The embedded responses are issued now, about three years before the claimed time, so they are
// also too old for it. The expected reason is still the future signing time, which therefore has
// to win over the missing status.
std::string claimed_in_the_future() {
    const std::string signed_text = signed_by(pki().signer, SMALL_DCC, from_now(3 * 365 * DAY));
    return with_unsigned_properties(signed_text, fresh_status(pki().signer));
}
// The claim falls within the certificate's validity, but a signer can write any time into the
// signature. With no time-stamp the claim proves nothing, and the certificate has expired by now.
std::string back_dated_by_expired_signer() {
    const std::string signed_text = signed_by(pki().expired_signer, SMALL_DCC, from_now(-30 * DAY));
    return with_unsigned_properties(signed_text, fresh_status(pki().expired_signer));
}
// The certificate is still valid today, so the result does not hang on whether the claimed time is
// true.
std::string back_dated_by_valid_signer() {
    const std::string signed_text = signed_by(pki().signer, SMALL_DCC, from_now(-20 * DAY));
    return with_unsigned_properties(signed_text, fresh_status(pki().signer));
}
// Here even the signer's own claim lies after expiry, so no proof could help and the status is
// definite, unlike the back-dated claim above.
std::string expired_signer_signing_now() { return signed_with_status(pki().expired_signer); }
std::string not_yet_valid_signer() { return signed_with_status(pki().future_signer); }
// The time-stamp proves the signature existed while the certificate was valid.
std::string time_stamped_before_expiry() {
    // The stamp is 30 days old and the signer's response 29, so the response was issued one day
    // after the proven time and counts for it.
    const std::string signed_text = signed_by(pki().expired_signer, SMALL_DCC, from_now(-30 * DAY));
    return with_unsigned_properties(signed_text, stamp_at(signed_text, -30 * DAY) +
                                                     ocsp_values({good_ocsp(pki().expired_signer, pki().intermediate,
                                                                            -29 * DAY),
                                                                  intermediate_status()}));
}
// A response older than the time-stamp does not tell of the time it proves.
std::string time_stamped_with_older_status() {
    // The response is as old as the claimed time and would do for the claim alone. The stamp
    // proves a time one hour later, and that later time is the one a status has to reach.
    const std::string signed_text = signed_by(pki().signer, SMALL_DCC, from_now(-2 * HOUR));
    return with_unsigned_properties(signed_text, stamp_at(signed_text, -HOUR) +
                                                     ocsp_values({good_ocsp(pki().signer, pki().intermediate,
                                                                            -2 * HOUR),
                                                                  intermediate_status()}));
}
// Signed 30 days ago with a certificate that has expired since, time-stamped
// then by an authority whose certificate has expired too, with the OCSP
// response of the next day: nothing proves today that the signature came
// before expiry, but as of that next day everything holds.
std::string long_expired() {
    // Valid from 60 to 20 days ago: the stamp at 30 days and a validation time at 29 days fall
    // inside, today falls outside. Static, because two cases use this document and one certificate
    // serves both.
    static const PkiCertificate expired_tsa =
        issue({"Expired TSA", -60 * DAY, -20 * DAY, false, "critical,timeStamping"}, ec_key(), &pki().intermediate);
    const std::string signed_text = signed_by(pki().expired_signer, SMALL_DCC, from_now(-30 * DAY));
    const std::string stamp = signature_time_stamp(
        time_stamp_token(expired_tsa, canonical_signature_value(signed_text), {.at = -30 * DAY}));
    return with_unsigned_properties(signed_text, stamp + ocsp_values({good_ocsp(pki().expired_signer,
                                                                                pki().intermediate, -29 * DAY),
                                                                      intermediate_status()}));
}
// Signs directly instead of through signed_by(), which always embeds the same intermediate, while
// the issuer differs here. Both statuses are good and fresh, so the weak key or certificate
// signature is all that can spoil the result, and the same document passes once weak algorithms
// are accepted.
std::string weak_signer(const PkiCertificate& who, const PkiCertificate& issuer) {
    const auto& root = pki().root;
    return with_unsigned_properties(signature::sign_document(SMALL_DCC, credentials_of(who, &issuer),
                                                             system_clock::now()),
                                    ocsp_values({good_ocsp(who, issuer), good_ocsp(issuer, root)}));
}
// The expected reason names md5WithRSAEncryption, which only an RSA issuer can produce, hence the
// other intermediate.
std::string md5_signed() { return weak_signer(pki().md5_signed_signer, pki().rsa_intermediate); }
std::string sha1_signed() { return weak_signer(pki().sha1_signed_signer, pki().intermediate); }
std::string rsa1024() { return weak_signer(pki().rsa1024_signer, pki().intermediate); }
std::string rsa512() { return weak_signer(pki().rsa512_signer, pki().intermediate); }
std::string p224() { return weak_signer(pki().p224_signer, pki().intermediate); }
// SigningCertificateV2 taken out and the signature made anew: only the
// unsigned KeyInfo names the signer.
std::string without_signing_certificate() {
    // The order matters. Cutting the element out changes the signed properties and breaks their
    // digest, so the signature must be made anew before the document is judged; otherwise the
    // failed reference would be reported instead of the missing certificate name. The status is
    // added last and is unsigned.
    const std::string signed_text = signed_by(pki().signer);
    const std::string edited = replaced(signed_text, between(signed_text, "<xades:SigningCertificateV2>",
                                                             "</xades:SigningCertificateV2>"),
                                        "");
    return with_unsigned_properties(resigned(edited, pki().signer), fresh_status(pki().signer));
}

// Worked out when the table is built, slightly before the documents are signed. A document
// claiming 30 days ago and judged at -29 is seen one day after its signing.
std::optional<std::time_t> days_from_now(long days) { return std::time(nullptr) + days * DAY; }

TEST(SignaturePolicy, CasesAndTheirResults) {
    const TrustAnchors* root = &root_anchor();
    // Some documents appear twice with different options. The back-dated claim of the expired
    // signer is indeterminate today but valid as of 29 days ago, even though its responses are
    // issued now: a status later than the validation time still counts. The plain fresh document
    // judged as of yesterday was signed in the future from there, so it is invalid.
    const PolicyCase cases[] = {
        {"fresh status for signer and intermediate", "TOTAL-PASSED", fresh, SignatureStatus::valid, ""},
        {"fresh good CRL", "TOTAL-PASSED", fresh_crl, SignatureStatus::valid, ""},
        {"no revocation values", "INDETERMINATE/TRY_LATER", no_revocation_values, SignatureStatus::indeterminate,
         "no revocation status at or after the signing time for the signer's certificate"},
        {"revoked signer, revocation values removed", "INDETERMINATE/TRY_LATER",
         revoked_signer_without_revocation_values, SignatureStatus::indeterminate, "no revocation status"},
        {"no status for the intermediate", "INDETERMINATE/TRY_LATER", only_signer_status,
         SignatureStatus::indeterminate, "for the certificate 'CN=Test Intermediate"},
        {"good OCSP issued before signing", "INDETERMINATE/TRY_LATER", stale_ocsp, SignatureStatus::indeterminate,
         "(the latest embedded one was issued at "},
        {"good CRL issued before signing", "INDETERMINATE/TRY_LATER", stale_crl, SignatureStatus::indeterminate,
         "no revocation status at or after the signing time for the signer's certificate (the latest embedded one"},
        {"copied good response, signing time-stamped after revocation", "INDETERMINATE/TRY_LATER",
         copied_response_after_revocation, SignatureStatus::indeterminate, "no revocation status"},
        {"revoked by OCSP", "FAILED/REVOKED", revoked_by_ocsp, SignatureStatus::revoked, "was revoked at"},
        {"revoked intermediate", "INDETERMINATE/REVOKED_CA_NO_POE", revoked_intermediate, SignatureStatus::revoked,
         "the certificate 'CN=Test Intermediate,O=Calyra Test Lab' was revoked at"},
        {"claimed signing time in the future", "INDETERMINATE/SIG_CONSTRAINTS_FAILURE", claimed_in_the_future,
         SignatureStatus::invalid, "signing time lies in the future"},
        {"back-dated claim by an expired signer", "INDETERMINATE/OUT_OF_BOUNDS_NO_POE", back_dated_by_expired_signer,
         SignatureStatus::indeterminate, "expired — no proof of existence before expiry"},
        {"back-dated claim by a valid signer", "TOTAL-PASSED", back_dated_by_valid_signer, SignatureStatus::valid,
         ""},
        {"expired signer claims the present", "FAILED/EXPIRED", expired_signer_signing_now,
         SignatureStatus::expired_at_signing, "had expired"},
        {"signer not yet valid", "FAILED/NOT_YET_VALID", not_yet_valid_signer, SignatureStatus::indeterminate,
         "was not yet valid"},
        {"time-stamped before expiry", "TOTAL-PASSED", time_stamped_before_expiry, SignatureStatus::valid, ""},
        {"status older than the time-stamp", "INDETERMINATE/TRY_LATER", time_stamped_with_older_status,
         SignatureStatus::indeterminate, "no revocation status at or after the signing time"},
        {"signer certificate signed with MD5", "INDETERMINATE/CRYPTO_CONSTRAINTS_FAILURE", md5_signed,
         SignatureStatus::invalid, "is signed with md5WithRSAEncryption, refused as weak"},
        {"signer certificate signed with SHA-1", "INDETERMINATE/CRYPTO_CONSTRAINTS_FAILURE", sha1_signed,
         SignatureStatus::invalid, "is signed with ecdsa-with-SHA1, refused as weak"},
        {"RSA-1024 signer", "INDETERMINATE/CRYPTO_CONSTRAINTS_FAILURE", rsa1024, SignatureStatus::invalid,
         "has an RSA key of 1024 bits, refused as weak"},
        {"RSA-512 signer", "INDETERMINATE/CRYPTO_CONSTRAINTS_FAILURE", rsa512, SignatureStatus::invalid,
         "has an RSA key of 512 bits, refused as weak"},
        {"P-224 signer", "INDETERMINATE/CRYPTO_CONSTRAINTS_FAILURE", p224, SignatureStatus::invalid,
         "has an EC key of 224 bits, refused as weak"},
        {"weak signers accepted when asked", "TOTAL-PASSED", md5_signed, SignatureStatus::valid, "", {root, true}},
        {"RSA-1024 accepted when asked", "TOTAL-PASSED", rsa1024, SignatureStatus::valid, "", {root, true}},
        {"XAdES without SigningCertificate", "INDETERMINATE/NO_SIGNING_CERTIFICATE_FOUND",
         without_signing_certificate, SignatureStatus::indeterminate, "names no signing certificate"},
        {"judged as of the claimed time", "TOTAL-PASSED", back_dated_by_expired_signer, SignatureStatus::valid, "",
         {root, false, days_from_now(-29)}},
        {"signer and time-stamping authority expired since", "INDETERMINATE/OUT_OF_BOUNDS_NO_POE", long_expired,
         SignatureStatus::indeterminate, "expired — no proof of existence before expiry"},
        {"the same judged as of the day after signing", "TOTAL-PASSED", long_expired, SignatureStatus::valid, "",
         {root, false, days_from_now(-29)}},
        {"signed after the validation time", "INDETERMINATE/SIG_CONSTRAINTS_FAILURE", fresh,
         SignatureStatus::invalid, "signing time lies in the future", {root, false, days_from_now(-1)}},
    };
    for (const auto& c : cases) {
        const auto results = verify_signatures(c.document(), c.options);
        // Guards front() below. A failure here ends the whole test, so the remaining cases do not
        // run.
        ASSERT_EQ(results.size(), 1u) << c.name;
        const auto& result = results.front();
        // Names are compared instead of enum values, so a failure prints readable words.
        EXPECT_EQ(status_name(result.status), status_name(c.expected))
            << c.name << " (" << c.en_319_102_1 << "): " << result.reason;
        EXPECT_NE(result.reason.find(c.reason_part), std::string::npos) << c.name << ": " << result.reason;
        // The empty reason_part of a valid case is found in every string, so the check above
        // proves nothing for it; this one demands that no reason is given at all.
        if (c.expected == SignatureStatus::valid) {
            EXPECT_EQ(result.reason, "") << c.name;
        }
    }
}

TEST(SignaturePolicy, AnIndeterminateClaimSaysWhichValidationTimeDecidesIt) {
    // The result is copied out of the temporary vector, which is gone after this statement.
    const auto result = verify_signatures(back_dated_by_expired_signer(), {&root_anchor()}).front();
    ASSERT_TRUE(result.signing_time);
    // The reason has to quote the claimed time after --at, so a reader can repeat the judgement as
    // of that moment.
    EXPECT_NE(result.reason.find("--at " + *result.signing_time), std::string::npos) << result.reason;
}

TEST(SignaturePolicy, ValidationTimesAreReadAsIso8601) {
    EXPECT_EQ(instant_of("2023-06-21T10:00:00Z"), 1687341600);
    // 12:00 at two hours ahead of UTC is 10:00 UTC, the same second as the line above.
    EXPECT_EQ(instant_of("2023-06-21T12:00:00+02:00"), 1687341600);
    // A time without a zone is read as UTC, not as local time, so the result does not depend on
    // the machine.
    EXPECT_EQ(instant_of("2023-06-21T10:00:00"), 1687341600);
    // A bare date names no instant and is refused unless the second argument allows it.
    EXPECT_EQ(instant_of("2023-06-21"), std::nullopt);
    // Midnight that day is 1687305600, and 86399 seconds more give 23:59:59.
    EXPECT_EQ(instant_of("2023-06-21", true), 1687391999);  // the end of the day
    // The flag admits bare dates only; other text stays unreadable.
    EXPECT_EQ(instant_of("yesterday", true), std::nullopt);
}

}  // namespace
}  // namespace calyra::signature
