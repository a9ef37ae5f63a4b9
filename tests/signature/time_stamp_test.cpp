// Signature time-stamps: RFC 3161 tokens over the signature value that fix
// the time at which the signer's certificate is judged.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/run_program.h"
#include "signature/openssl_values.h"
#include "signature/time_stamp.h"
#include "signature/verification.h"
#include "signed_fixture.h"

namespace calyra::signature {
namespace {

using namespace calyra::testing;
using std::chrono::hours;

// Builds signed documents, attaches time-stamps, certificates and revocation data as unsigned
// properties, and checks the status, signing time and authority that verification reports. The
// order is fixed: a document is signed first, a token is then made over its signature value, and
// only then are the properties inserted and the whole verified. Small builder functions supply the
// properties, so one table can pair them with signers and expected outcomes. The tests share one
// certificate hierarchy and one set of anchors, and the last test repeats the check through the
// dcc-verify program.
constexpr long HOUR = 3600, DAY = 24 * HOUR;
// Serves both as the algorithm name in a stamp and as the namespace of the InclusiveNamespaces
// element.
constexpr const char* EXC_C14N = "http://www.w3.org/2001/10/xml-exc-c14n#";

const TestPki& pki() { return TestPki::shared(); }

// Loaded once, from the root's PEM file alone, so certificates below the other root find no anchor
// here.
const TrustAnchors& root_anchor() {
    static const TrustAnchors anchors = TrustAnchors::load(TestPki::shared().root_pem);
    return anchors;
}

// Pass nullptr to verify without anchors. Any count other than one throws, which keeps front()
// valid and stops a test from judging the wrong signature.
SignatureResult only_result(const std::string& document, const TrustAnchors* trust = &root_anchor()) {
    const auto results = verify_signatures(document, {trust, false});
    if (results.size() != 1) throw std::runtime_error("expected one signature, found " + std::to_string(results.size()));
    return results.front();
}

// A signed document and what its unsigned properties carry.
struct StampedCase {
    const char* name;
    // A function rather than a certificate, so a row names its signer and the loop fetches it from
    // the shared hierarchy.
    const PkiCertificate& (*signer)();
    long claimed_at;  // the claimed signing time, seconds from now
    // The unsigned properties for the signed text.
    std::string (*properties)(const std::string& signed_text);
    SignatureStatus expected;
    // Looked up as a substring of the reason and the notes joined together, so a row need not say
    // which of them carries it.
    const char* reason_part;  // in the reason, or else in the notes
    // Not compared for rows that expect an invalid signature, because the loop leaves them before
    // that check.
    bool time_stamped;        // the signing time is the stamp's
};

const PkiCertificate& good_signer() { return pki().signer; }
const PkiCertificate& expired_signer() { return pki().expired_signer; }
const PkiCertificate& revoked_signer() { return pki().revoked_signer; }

// The token covers the signature value of this very text, so the text must already be signed and
// must not be signed again afterwards. A negative `at` lies in the past: -HOUR states one hour
// ago.
std::string stamp_at(const std::string& signed_text, long at) {
    return signature_time_stamp(time_stamp_token(pki().tsa, canonical_signature_value(signed_text), {.at = at}));
}
// With the intermediate's own status, which a valid result needs too.
std::string revoked_a_day_ago() {
    return ocsp_values({ocsp_response(pki().revoked_signer, pki().intermediate, -DAY),
                        ocsp_response(pki().intermediate, pki().root, std::nullopt)});
}

std::string good_stamp(const std::string& text) { return stamp_at(text, -HOUR); }
// The digested form and the named algorithm must agree: the flag selects the exclusive form and
// the stamp names it.
std::string exclusive_stamp(const std::string& text) {
    return signature_time_stamp(time_stamp_token(pki().tsa, canonical_signature_value(text, true), {.at = -HOUR}),
                                EXC_C14N);
}
// The token covers the default form while the stamp names the exclusive one, so the verifier
// digests other bytes than the authority did.
std::string inclusive_data_under_exclusive_name(const std::string& text) {
    return signature_time_stamp(time_stamp_token(pki().tsa, canonical_signature_value(text), {.at = -HOUR}),
                                EXC_C14N);
}
// Exclusive canonicalisation that keeps the root's prefix gives the inclusive form here.
std::string exclusive_with_prefix_list(const std::string& text) {
    const auto token = time_stamp_token(pki().tsa, canonical_signature_value(text), {.at = -HOUR});
    // Opens the self-closing method element to give it a child that lists the prefix dcc. Without
    // that list the same token is rejected, as the case above shows.
    return replaced(signature_time_stamp(token, EXC_C14N), "/>",
                    "><ec:InclusiveNamespaces xmlns:ec=\"" + std::string(EXC_C14N) +
                        "\" PrefixList=\"dcc\"/></ds:CanonicalizationMethod>");
}
// The token itself is right for this text, so a rejection can only come from the algorithm name.
std::string unknown_canonicalisation(const std::string& text) {
    return signature_time_stamp(time_stamp_token(pki().tsa, canonical_signature_value(text), {.at = -HOUR}),
                                "http://example.org/c14n");
}
// The token is made without the authority's certificate, so the verifier has to find it among the
// document's CertificateValues.
std::string authority_in_certificate_values(const std::string& text) {
    const auto token =
        time_stamp_token(pki().tsa, canonical_signature_value(text), {.at = -HOUR, .with_authority_certificate = false});
    return signature_time_stamp(token) +
           "<xades:CertificateValues><xades:EncapsulatedX509Certificate>" + base64(der_of(pki().tsa.cert.get())) +
           "</xades:EncapsulatedX509Certificate></xades:CertificateValues>";
}
std::string authority_nowhere(const std::string& text) {
    return signature_time_stamp(time_stamp_token(pki().tsa, canonical_signature_value(text),
                                                 {.at = -HOUR, .with_authority_certificate = false}));
}
// Ignores the given text and stamps a second signature made here, so the token is sound but
// belongs to another signature value.
std::string over_another_signature(const std::string&) {
    return good_stamp(signed_by(pki().signer));
}
std::string broken_token_signature(const std::string& text) {
    std::string token = time_stamp_token(pki().tsa, canonical_signature_value(text), {.at = -HOUR});
    // Flipping one bit leaves the DER tags and lengths as they were, so the token still parses and
    // only its signature check fails.
    token[token.size() - 8] ^= 0x01;  // inside the ECDSA signature, the token's last value
    return signature_time_stamp(token);
}
std::string not_a_token(const std::string&) { return signature_time_stamp("not a time-stamp token"); }
std::string empty_stamp(const std::string&) { return "<xades:SignatureTimeStamp/>"; }
// The token carries its root too, so a path can be built but ends outside the anchors. Its time,
// 30 days ago, falls within the expired signer's validity (60 to 10 days ago), so the signer would
// pass if this stamp counted.
std::string untrusted_authority(const std::string& text) {
    return signature_time_stamp(
        time_stamp_token(pki().other_tsa, canonical_signature_value(text), {.at = -30 * DAY, .chain = &pki().other_root}));
}
// The authority is revoked a day ago, 29 days after the time it states, and the stamp is still
// expected not to count.
std::string revoked_authority(const std::string& text) {
    return stamp_at(text, -30 * DAY) + crl_values(crl(&pki().tsa, pki().intermediate, -DAY));
}
std::string stamped_while_valid(const std::string& text) { return stamp_at(text, -30 * DAY); }
// Stamped two days ago and revoked one day ago, so the signature is shown to precede the
// revocation.
std::string stamped_before_revocation(const std::string& text) {
    return stamp_at(text, -2 * DAY) + revoked_a_day_ago();
}
std::string stamped_after_revocation(const std::string& text) { return stamp_at(text, -HOUR) + revoked_a_day_ago(); }
// The row claims a time three days ago, before the revocation, but a claim alone does not save the
// signature.
std::string revoked_without_stamp(const std::string&) { return revoked_a_day_ago(); }
// The untrusted stamp comes first and states an earlier time, so taking simply the first or the
// oldest stamp would report the wrong time and authority.
std::string untrusted_stamp_beside_a_trusted_one(const std::string& text) {
    return untrusted_authority(text) + stamp_at(text, -2 * DAY) + revoked_a_day_ago();
}

TEST(SignatureTimeStamps, TheStampDecidesTheSigningTimeWhenItHolds) {
    const StampedCase cases[] = {
        {"good stamp", good_signer, 0, good_stamp, SignatureStatus::valid, "", true},
        {"exclusive canonicalisation named", good_signer, 0, exclusive_stamp, SignatureStatus::valid, "", true},
        {"exclusive canonicalisation with a prefix list", good_signer, 0, exclusive_with_prefix_list,
         SignatureStatus::valid, "", true},
        {"authority in CertificateValues", good_signer, 0, authority_in_certificate_values, SignatureStatus::valid,
         "", true},
        {"only the trusted one of two stamps counts", revoked_signer, -3 * DAY, untrusted_stamp_beside_a_trusted_one,
         SignatureStatus::valid, "no path from the time-stamping authority's certificate", true},
        // The claimed time lies after the certificate expired; the stamp shows it was used while valid.
        {"expired at the claimed time, valid at the stamp", expired_signer, 0, stamped_while_valid,
         SignatureStatus::valid, "is later than the time-stamp", true},
        {"revoked after the stamp", revoked_signer, -3 * DAY, stamped_before_revocation, SignatureStatus::valid,
         "after the signature", true},
        {"revoked before the stamp", revoked_signer, -3 * DAY, stamped_after_revocation, SignatureStatus::revoked,
         "revoked at", true},
        {"revoked, no stamp", revoked_signer, -3 * DAY, revoked_without_stamp, SignatureStatus::revoked,
         "which nothing vouches for", false},
        // Stamps that cannot vouch for a time leave the claimed one.
        {"untrusted authority", expired_signer, 0, untrusted_authority, SignatureStatus::expired_at_signing,
         "no path from the time-stamping authority's certificate to a trust anchor", false},
        {"revoked authority", expired_signer, 0, revoked_authority, SignatureStatus::expired_at_signing,
         "the time-stamping authority's certificate was revoked at", false},
        {"authority's certificate nowhere", good_signer, 0, authority_nowhere, SignatureStatus::valid,
         "neither in the time-stamp nor in the document", false},
        // Stamps that are not over this signature, or not whole.
        {"stamp over another signature", good_signer, 0, over_another_signature, SignatureStatus::invalid,
         "over another value", false},
        {"inclusive form under the exclusive name", good_signer, 0, inclusive_data_under_exclusive_name,
         SignatureStatus::invalid, "over another value", false},
        {"token signature broken", good_signer, 0, broken_token_signature, SignatureStatus::invalid,
         "own signature does not verify", false},
        {"unknown canonicalisation", good_signer, 0, unknown_canonicalisation, SignatureStatus::invalid,
         "unsupported canonicalisation http://example.org/c14n", false},
        {"not a token", good_signer, 0, not_a_token, SignatureStatus::invalid, "not an RFC 3161", false},
        {"no token", good_signer, 0, empty_stamp, SignatureStatus::invalid, "holds no EncapsulatedTimeStamp", false},
    };
    for (const auto& c : cases) {
        // With claimed_at 0 the expired signer claims a time ten days after its certificate ended;
        // -3 * DAY puts the revoked signer's claim two days before its revocation.
        const std::string text =
            signed_by(c.signer(), SMALL_DCC, std::chrono::system_clock::now() + std::chrono::seconds(c.claimed_at));
        std::string properties = c.properties(text);
        // A valid result needs revocation data, so a current status is added unless the case
        // brings its own, which must stand alone to decide the outcome.
        if (properties.find("RevocationValues") == std::string::npos) properties += fresh_status(c.signer());
        const auto result = only_result(with_unsigned_properties(text, properties));
        EXPECT_EQ(status_name(result.status), status_name(c.expected)) << c.name << ": " << result.reason;
        // A valid result has its remarks in the notes rather than the reason, so both are
        // searched.
        std::string said = result.reason;
        for (const auto& note : result.notes) said += " | " + note;
        EXPECT_NE(said.find(c.reason_part), std::string::npos) << c.name << ": " << said;
        if (result.status == SignatureStatus::invalid) continue;
        EXPECT_EQ(!result.signing_time_claimed, c.time_stamped) << c.name;
        if (c.time_stamped) {
            EXPECT_EQ(result.signing_time, result.time_stamp) << c.name;
            // The subject is built with O before CN; the reported name lists them in reverse.
            EXPECT_EQ(result.time_stamp_authority, "CN=Test TSA,O=Calyra Test Lab") << c.name;
        }
    }
}

TEST(SignatureTimeStamps, StampTimeAndAuthorityAreReported) {
    const std::string text = signed_by(pki().signer);
    // Taken before and after stamping because the token holds whole seconds: if the clock ticks in
    // between, either text may be the right one.
    const std::string before = utc_from_now(-2 * HOUR);
    const std::string stamped =
        with_unsigned_properties(text, stamp_at(text, -2 * HOUR) + fresh_status(pki().signer));
    const std::string after = utc_from_now(-2 * HOUR);
    const auto result = only_result(stamped);
    ASSERT_EQ(result.status, SignatureStatus::valid) << result.reason;
    ASSERT_TRUE(result.time_stamp);
    EXPECT_TRUE(*result.time_stamp == before || *result.time_stamp == after) << *result.time_stamp;
    EXPECT_EQ(result.signing_time, result.time_stamp);
    EXPECT_FALSE(result.signing_time_claimed);
}

// With no anchors the time is still read from the token, but the signing time stays a claimed one.
// A stamp over another signature makes the result invalid, which outranks untrusted.
TEST(SignatureTimeStamps, WithoutAnchorsTheStampIsCheckedButVouchesForNothing) {
    const std::string text = signed_by(pki().signer);
    const auto good = only_result(with_unsigned_properties(text, good_stamp(text)), nullptr);
    EXPECT_EQ(good.status, SignatureStatus::untrusted);
    EXPECT_TRUE(good.signing_time_claimed);
    EXPECT_TRUE(good.time_stamp);
    const auto tampered = only_result(with_unsigned_properties(text, over_another_signature(text)), nullptr);
    EXPECT_EQ(tampered.status, SignatureStatus::invalid) << tampered.reason;
}

TEST(SignatureTimeStamps, TooManyStampsAreNotChecked) {
    const std::string text = signed_by(pki().signer);
    std::string stamps;
    // The `<=` makes one stamp more than the limit. A single empty stamp gives an invalid result
    // in the table above, so indeterminate here shows that the count is judged before the
    // contents.
    for (std::size_t i = 0; i <= MAX_TIME_STAMPS; ++i) stamps += "<xades:SignatureTimeStamp/>";
    const auto result = only_result(with_unsigned_properties(text, stamps));
    EXPECT_EQ(result.status, SignatureStatus::indeterminate);
    EXPECT_NE(result.reason.find("more than"), std::string::npos) << result.reason;
}

TEST(SignatureTimeStamps, DccVerifyShowsTheStampInBothFormats) {
    TempDir work;
    const std::string text = signed_by(pki().signer);
    const auto file = work.write("stamped.xml", with_unsigned_properties(text, stamp_at(text, -2 * HOUR) +
                                                                              fresh_status(pki().signer)));
    // Run without --trust, so the status is untrusted and the signing time stays claimed, though
    // the stamp's time and authority are still shown.
    const auto json = run_program(built_program("dcc-verify"), {file.string(), "-f", "json"});
    const auto signature = nlohmann::json::parse(json.out).at(0).at("signatures").at(0);
    EXPECT_EQ(signature.at("status"), "untrusted");
    EXPECT_EQ(signature.at("time_stamp_authority"), "CN=Test TSA,O=Calyra Test Lab");
    EXPECT_TRUE(signature.at("signing_time_claimed"));
    // Taken from the JSON output and searched for in the text output below, so the two formats
    // must agree on the time.
    const std::string stamp_time = signature.at("time_stamp");
    // With the root as anchor the stamp counts, and the same time now appears as the signing time
    // as well.
    const auto line = run_program(built_program("dcc-verify"), {file.string(), "--trust", pki().root_pem.string()});
    EXPECT_EQ(line.status, 0) << line.out << line.err;
    EXPECT_NE(line.out.find("; signed " + stamp_time + " (time-stamped)"), std::string::npos) << line.out;
    EXPECT_NE(line.out.find("; time-stamp " + stamp_time + " by CN=Test TSA,O=Calyra Test Lab"), std::string::npos)
        << line.out;
}

}  // namespace
}  // namespace calyra::signature
