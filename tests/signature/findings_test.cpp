#include "signature/findings.h"
#include "signature/holds_signature.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "signed_fixture.h"

namespace calyra::signature {
namespace {

using namespace calyra::testing;

TEST(SignatureFindings, OneFindingPerSignatureThatIsNotValidAndTrusted) {
    const TrustAnchors anchors = TrustAnchors::load(TestPki::shared().root_pem);
    const std::string good = signed_by(TestPki::shared().signer);
    EXPECT_TRUE(signature_findings(good, {&anchors}).empty());
    EXPECT_TRUE(signature_findings(SMALL_DCC, {&anchors}).empty());

    const auto tampered = signature_findings(replaced(good, "12.5", "13.5"), {&anchors});
    ASSERT_EQ(tampered.size(), 1u);
    EXPECT_EQ(tampered[0].kind, FindingKind::signature);
    EXPECT_EQ(tampered[0].severity, Severity::error);
    EXPECT_EQ(tampered[0].rule, "signature");
    EXPECT_EQ(tampered[0].path, "/dcc:digitalCalibrationCertificate/ds:Signature");
    EXPECT_EQ(tampered[0].line, 7u);  // the start tag of ds:Signature, after the last child
    EXPECT_EQ(tampered[0].reason.rfind("signature 1 is invalid: reference 1 (URI \"\")", 0), 0u) << tampered[0].reason;

    const auto untrusted = signature_findings(good, {});
    ASSERT_EQ(untrusted.size(), 1u);
    EXPECT_EQ(untrusted[0].reason.rfind("signature 1 is untrusted: ", 0), 0u) << untrusted[0].reason;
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
    for (const auto& c : cases)
        EXPECT_EQ(holds_signature(nlohmann::ordered_json::parse(c.tree)), c.holds) << c.tree;
}

}  // namespace
}  // namespace calyra::signature
