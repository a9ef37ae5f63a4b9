/*
 * Signs a small certificate with keys of a shared test PKI and pins the findings reported on it:
 * severity, rule, path, line and wording of the reason. Variants of that document come from text
 * edits made after signing, so each finding goes back to one change. The trust anchors travel as a
 * pointer in the options, so they must outlive the call. A last test feeds JSON trees to the check
 * that tells whether a tree holds a signature.
 */
#include "signature/findings.h"
#include "signature/holds_signature.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "signed_fixture.h"

namespace calyra::signature {
namespace {

using namespace calyra::testing;

TEST(SignatureFindings, OneErrorPerSignatureThatIsNotValidAndTrusted) {
    const TrustAnchors anchors = TrustAnchors::load(TestPki::shared().root_pem);
    const std::string good = signed_with_status(TestPki::shared().signer);
    const auto valid = signature_findings(good, {&anchors});
    ASSERT_EQ(valid.size(), 1u);
    EXPECT_EQ(valid[0].severity, Severity::note);
    EXPECT_NE(valid[0].reason.find("signature 1: the signing time "), std::string::npos) << valid[0].reason;
    EXPECT_NE(valid[0].reason.find(" is claimed; no time-stamp proves it"), std::string::npos) << valid[0].reason;

    // The edit leaves the signature value alone and changes only content under the empty URI, so
    // the reason has to name reference 1.
    const auto tampered = signature_findings(replaced(good, "12.5", "13.5"), {&anchors});
    ASSERT_EQ(tampered.size(), 1u);
    EXPECT_EQ(tampered[0].kind, FindingKind::signature);
    EXPECT_EQ(tampered[0].severity, Severity::error);
    EXPECT_EQ(tampered[0].rule, "signature");
    EXPECT_EQ(tampered[0].path, "/dcc:digitalCalibrationCertificate/ds:Signature");
    EXPECT_EQ(tampered[0].line, 7u);  // the start tag of ds:Signature, after the last child
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(tampered[0].reason.rfind("signature 1 is invalid: reference 1 (URI \"\")", 0), 0u) << tampered[0].reason;

    // The same text that gave only a note above becomes untrusted once no anchors are passed.
    const auto untrusted = signature_findings(good, {});
    ASSERT_EQ(untrusted.size(), 1u);
    EXPECT_EQ(untrusted[0].reason.rfind("signature 1 is untrusted: ", 0), 0u) << untrusted[0].reason;
}

TEST(SignatureFindings, UnsignedCertificatesAreAnErrorWhereTheirReleaseHasAPlaceForASignature) {
    const TrustAnchors anchors = TrustAnchors::load(TestPki::shared().root_pem);
    const struct {
        const char* version;
        Severity severity;
        const char* reason;
    } cases[] = {
        {"3.3.0", Severity::error, "not signed"},
        {"3.2.0", Severity::error, "not signed"},
        {"3.1.1", Severity::note, "not signed (release 3.1.1 has no place for a signature)"},
    };
    for (const auto& c : cases) {
        const auto findings =
            signature_findings(replaced(SMALL_DCC, "schemaVersion=\"3.3.0\"", "schemaVersion=\"" + std::string(c.version) + "\""),
                               {&anchors});
        ASSERT_EQ(findings.size(), 1u) << c.version;
        EXPECT_EQ(findings[0].kind, FindingKind::signature);
        EXPECT_EQ(findings[0].severity, c.severity) << c.version;
        EXPECT_EQ(findings[0].reason, c.reason);
        EXPECT_EQ(findings[0].path, "/dcc:digitalCalibrationCertificate");
        EXPECT_EQ(findings[0].line, 2u);
    }
}

TEST(SignatureFindings, NotesOfTheVerifierAreWarningsOrNotes) {
    const auto& pki = TestPki::shared();
    const TrustAnchors anchors = TrustAnchors::load(pki.root_pem);
    // Signed without any status, because the time-stamp is made over the finished signature value
    // and both then go into one block of unsigned properties.
    const std::string text = signed_by(pki.signer);
    // A time-stamp by an authority nobody trusts is set aside.
    const std::string stamp = signature_time_stamp(
        time_stamp_token(pki.other_tsa, canonical_signature_value(text), {.at = -3600, .chain = &pki.other_root}));
    const auto findings = signature_findings(with_unsigned_properties(text, stamp + fresh_status(pki.signer)), {&anchors});
    ASSERT_EQ(findings.size(), 2u);
    // The order is pinned too: the note comes before the warning.
    EXPECT_EQ(findings[0].severity, Severity::note);
    EXPECT_EQ(findings[1].severity, Severity::warning);
    EXPECT_EQ(findings[1].reason.rfind("signature 1: a signature time-stamp is not used: ", 0), 0u) << findings[1].reason;
}

TEST(SignatureFindings, TreesHoldingASignatureAreRecognised) {
    const struct {
        const char* tree;
        bool holds;
    } cases[] = {
        {R"({"dcc:digitalCalibrationCertificate": {"ds:Signature": [{}]}})", true},
        {R"({"a": [{"b": 1}, {"ds:Signature": {}}]})", true},
        {R"({"Signature": {}})", true},
        {R"({"dcc:digitalCalibrationCertificate": {"dcc:cryptElectronicSignature": true}})", false},
        {R"({"a": "ds:Signature"})", false},
        {R"([1, 2, {"b": null}])", false},
    };
    // Only an object key counts, at any depth and with or without the prefix; a string value or a
    // longer key containing the word does not.
    for (const auto& c : cases)
        EXPECT_EQ(holds_signature(nlohmann::ordered_json::parse(c.tree)), c.holds) << c.tree;
}

}  // namespace
}  // namespace calyra::signature
