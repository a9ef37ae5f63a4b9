// Certificates changed after signing, and the classic signature-wrapping
// forms: none of them may come out valid.

#include <gtest/gtest.h>

#include "signature/verification.h"
#include "signed_fixture.h"
#include "calyra/errors.h"

namespace calyra::signature {
namespace {

using namespace calyra::testing;

// Loaded on first use and shared by the tests here, which pass its address in the options.
const TrustAnchors& anchors() {
    static const TrustAnchors loaded = TrustAnchors::load(TestPki::shared().root_pem);
    return loaded;
}

// Signed once per run and then kept. Each signing gives other times and another signature value,
// so pieces cut from this text can be found in it again only because every call returns the same
// string.
const std::string& signed_dcc() {
    static const std::string text = signed_with_status(TestPki::shared().signer);
    return text;
}

// Each document is a finished edit of the signed fixture, made when the list is built. reason_part
// ties the failure to the intended check, since many edits break more than one thing.
struct TamperCase {
    const char* name;
    std::string document;
    const char* reason_part;
};

// Indeterminate or untrusted is not enough: the status must be exactly invalid. The empty-result
// check leaves only this helper, not the calling test, and skips the cases after it.
void expect_all_invalid(const std::vector<TamperCase>& cases) {
    for (const auto& c : cases) {
        const auto results = verify_signatures(c.document, {&anchors()});
        ASSERT_FALSE(results.empty()) << c.name;
        const auto& result = results.back();
        EXPECT_EQ(status_name(result.status), "invalid") << c.name << ": " << result.reason;
        EXPECT_NE(result.reason.find(c.reason_part), std::string::npos) << c.name << ": " << result.reason;
    }
}

// The signature element of the signed fixture, and the document without it.
std::string signature_element() { return between(signed_dcc(), "<ds:Signature", "</ds:Signature>"); }

// The base64 text with one character in its middle changed.
std::string flipped(std::string value) {
    // Callers pass the element with its tags, 19 characters before the base64 and 20 after it.
    // With two or more characters between them, the middle falls inside the base64.
    char& middle = value[value.size() / 2];
    // An A becomes B and anything else becomes A, so the text always changes but stays in the
    // base64 alphabet and still decodes.
    middle = middle == 'A' ? 'B' : 'A';
    return value;
}

TEST(SignatureTampering, ChangedContentFailsItsReference) {
    const std::string& doc = signed_dcc();
    // The time differs from run to run, so the element is cut from the document instead of being
    // written out.
    const std::string time = between(doc, "<xades:SigningTime>", "</xades:SigningTime>");
    const std::string value = between(doc, "<ds:SignatureValue>", "</ds:SignatureValue>");
    // Each edit must be traced to the part it touches: content to reference 1, the signing time to
    // reference 2, which covers the signed properties. The digest value lies inside SignedInfo, so
    // changing it breaks the signature value as well, yet the digest mismatch is what has to be
    // reported.
    expect_all_invalid({
        {"measured value", replaced(doc, "12.5", "13.5"), "reference 1 (URI \"\")"},
        {"attribute added", replaced(doc, "id=\"value-1\"", "id=\"value-1\" status=\"x\""), "reference 1"},
        {"element removed", replaced(doc, "<dcc:item>Electronic balance</dcc:item>", ""), "reference 1"},
        {"signing time", replaced(doc, time, "<xades:SigningTime>2020-01-01T00:00:00Z</xades:SigningTime>"),
         "reference 2 (URI \"#SignedProperties-1\")"},
        {"signature value", replaced(doc, value, flipped(value)), "signature value does not match"},
        {"reference digest value", replaced(doc, "<ds:DigestValue>", "<ds:DigestValue>AAAA"), "digest does not match"},
    });
}

TEST(SignatureTampering, CommentsAndKeyInfoOrderAreNotSigned) {
    // Exclusive canonicalisation without comments: a comment is no change.
    const auto results = verify_signatures(replaced(signed_dcc(), "<dcc:measurementResults>",
                                                    "<dcc:measurementResults><!-- note -->"),
                                           {&anchors()});
    ASSERT_EQ(results.size(), 1u);
    // The fixture carries the revocation status it needs, so a result other than valid would come
    // from the comment.
    EXPECT_EQ(results[0].status, SignatureStatus::valid) << results[0].reason;
}

TEST(SignatureTampering, ReplacedSignerCertificateDoesNotMatchTheSignedDigest) {
    const auto& pki = TestPki::shared();
    const std::string doc = signed_dcc();
    // KeyInfo is not covered by a reference, so swapping this element leaves both digests intact.
    // What exposes the swap is the certificate digest inside the signed properties.
    const std::string own = between(doc, "<ds:X509Certificate>", "</ds:X509Certificate>");
    // The other signer's certificate in place of the signer's own.
    const std::string other_pem = pki.other_signer.pem();
    // Drops the BEGIN line. The loop below stops before the END line and leaves out the newlines,
    // which leaves the bare base64 that X509Certificate holds.
    const std::string body = other_pem.substr(other_pem.find('\n') + 1);
    std::string b64;
    for (char c : body.substr(0, body.find("-----END")))
        if (c != '\n') b64 += c;
    expect_all_invalid({
        {"other certificate", replaced(doc, own, "<ds:X509Certificate>" + b64 + "</ds:X509Certificate>"),
         "signing certificate"},
    });
}

TEST(SignatureTampering, ReferencesMustCoverTheCertificateItself) {
    const std::string& doc = signed_dcc();
    const std::string whole = "URI=\"\"";
    // These edits change SignedInfo, so the signature value cannot match in any of them. The
    // expected reasons are about the reference itself, which shows that what a reference covers is
    // judged and reported in its own right. Without the enveloped transform, for instance, the
    // digest would have to include the signature that contains it.
    expect_all_invalid({
        // Signs one element: the rest could be anything.
        {"element only", replaced(doc, whole, "URI=\"#value-1\""), "does not cover the certificate"},
        {"without enveloped transform",
         replaced(doc, "<ds:Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>", ""),
         "does not cover the certificate"},
        {"outside the document", replaced(doc, whole, "URI=\"https://example.org/dcc.xml\""),
         "outside the document"},
        {"local file", replaced(doc, whole, "URI=\"file:///etc/hostname\""), "outside the document"},
        {"no URI", replaced(doc, whole, ""), "has no URI"},
        {"XPointer", replaced(doc, whole, "URI=\"#xpointer(/)\""), "XPointer"},
        {"missing ID", replaced(doc, whole, "URI=\"#nowhere\""), "no element carries"},
    });
}

TEST(SignatureTampering, TransformsThatRunCodeAreNeverRun) {
    const std::string& doc = signed_dcc();
    const std::string exc = "<ds:Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>";
    // The new transform goes before the exclusive canonicalisation, which stays in place after it,
    // so the extra transform is the only difference.
    auto with_transform = [&](const std::string& transform) { return replaced(doc, exc, transform + exc); };
    // The XPath rows show what is at stake: they filter measurementResults out of what is
    // digested, so measured values could change without breaking the digest. Each reason must name
    // the transform, not a mismatch that comes from running it. An unknown algorithm is refused
    // too, under a different reason.
    expect_all_invalid({
        {"XSLT",
         with_transform("<ds:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xslt-19991116\">"
                        "<xsl:stylesheet xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" version=\"1.0\"/>"
                        "</ds:Transform>"),
         "runs code (XSLT)"},
        {"XPath",
         with_transform("<ds:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\">"
                        "<ds:XPath>not(ancestor-or-self::dcc:measurementResults)</ds:XPath></ds:Transform>"),
         "runs code (XPath)"},
        {"XPath Filter 2.0",
         with_transform("<ds:Transform Algorithm=\"http://www.w3.org/2002/06/xmldsig-filter2\">"
                        "<dsig-xpath:XPath xmlns:dsig-xpath=\"http://www.w3.org/2002/06/xmldsig-filter2\" "
                        "Filter=\"subtract\">//dcc:measurementResults</dsig-xpath:XPath></ds:Transform>"),
         "runs code (XPath Filter 2.0)"},
        {"unknown transform", with_transform("<ds:Transform Algorithm=\"urn:example:transform\"/>"),
         "unsupported algorithm urn:example:transform"},
    });
}

TEST(SignatureTampering, WeakAlgorithmsAreRefusedUnlessAllowed) {
    const std::string& doc = signed_dcc();
    const std::string sha256 = "http://www.w3.org/2001/04/xmlenc#sha256";
    // Only the algorithm name changes; the stored digest stays a SHA-256 value.
    const std::string weak_digest = replaced(doc, sha256, "http://www.w3.org/2000/09/xmldsig#sha1");
    const std::string weak_method = replaced(doc, "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256",
                                             "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha1");
    const std::string md5 = replaced(doc, sha256, "http://www.w3.org/2001/04/xmldsig-more#md5");
    // The names alone must be enough for refusal. The digests and the signature no longer fit
    // these algorithms either, but the reason has to say weak.
    expect_all_invalid({
        {"SHA-1 digest", weak_digest, "sha1, refused as weak"},
        {"SHA-1 signature", weak_method, "ecdsa-sha1, refused as weak"},
        {"MD5 digest", md5, "md5, refused as weak"},
    });
    // Allowed, the SHA-1 digest is computed and no longer matches the SHA-256 value.
    const auto allowed = verify_signatures(weak_digest, {&anchors(), true});
    // The second option accepts weak algorithms. A SHA-1 digest has 20 bytes and the stored one
    // 32, so they cannot match: allowing an algorithm lifts the refusal, not the check.
    ASSERT_EQ(allowed.size(), 1u);
    EXPECT_EQ(allowed[0].status, SignatureStatus::invalid);
    // The reason must be the mismatch; if it still spoke of weak algorithms, the option would have
    // had no effect.
    EXPECT_EQ(allowed[0].reason.find("weak"), std::string::npos) << allowed[0].reason;
}

TEST(SignatureTampering, MissingAlgorithmsAreNamedAsMissing) {
    const std::string& doc = signed_dcc();
    const std::string c14n = between(doc, "<ds:CanonicalizationMethod", "/>");
    const std::string method = between(doc, "<ds:SignatureMethod", "/>");
    // The whole elements are cut out, so there is no algorithm name to quote. The reasons must say
    // that something is missing instead of calling an empty name unsupported.
    expect_all_invalid({
        {"no CanonicalizationMethod", replaced(doc, c14n, ""),
         "SignedInfo names no algorithm: its CanonicalizationMethod or Transform is missing or has no Algorithm "
         "attribute"},
        {"no SignatureMethod", replaced(doc, method, ""),
         "the signature method names no algorithm: its SignatureMethod is missing"},
    });
}

// The forms of signature wrapping: the signed element kept somewhere the
// verifier still finds it, while what a reader sees is forged.
TEST(SignatureTampering, WrappingVariants) {
    const std::string& doc = signed_dcc();
    const std::string signature = signature_element();
    // The start tag exactly as signed, attributes included, so that it can be searched for in the
    // next lines.
    const std::string root_start = between(doc, "<dcc:digitalCalibrationCertificate", ">");
    const std::string root_end = "</dcc:digitalCalibrationCertificate>";
    // Starts at the root tag and so leaves out the XML declaration, which is allowed only at the
    // very start of a document and would make the nested copy unreadable.
    const std::string original_root = between(doc, root_start, root_end);
    const std::string signed_properties = between(doc, "<xades:SignedProperties", "</xades:SignedProperties>");
    // 99 is the value a reader would see, against the signed 12.5.
    const std::string forged_root_content = "<dcc:measurementResults><dcc:result><dcc:value>99</dcc:value></dcc:result>"
                                            "</dcc:measurementResults>";
    // In the first three forms the empty URI still means the whole document as it now stands, so
    // the digest of reference 1 fails wherever the genuine content went. In the fourth the ID
    // still finds the genuine properties, so it must also be checked that they are the ones inside
    // this signature. In the fifth two elements share the ID and a lookup could return either, so
    // the reference is refused as ambiguous.
    expect_all_invalid({
        // The whole original (with its signature) wrapped inside a forged root.
        {"original root wrapped in a forged root",
         "<dcc:digitalCalibrationCertificate xmlns:dcc=\"https://ptb.de/dcc\" schemaVersion=\"3.3.0\">" +
             forged_root_content + "<dcc:extension>" + original_root + "</dcc:extension>" + root_end,
         "reference 1"},
        // The signed content moved into the signature's own ds:Object,
        // forged content in its place.
        {"signed content moved into ds:Object",
         replaced(replaced(doc, between(doc, "<dcc:administrativeData>", "</dcc:measurementResults>"),
                           forged_root_content),
                  "</ds:Signature>",
                  "<ds:Object>" + between(doc, "<dcc:administrativeData>", "</dcc:measurementResults>") +
                      "</ds:Object></ds:Signature>"),
         "reference 1"},
        // The signature moved out of the root into an element.
        {"signature moved, content forged",
         replaced(replaced(doc, signature, ""), "<dcc:value>12.5</dcc:value>",
                  "<dcc:value>99</dcc:value>" + signature),
         "reference 1"},
        // The genuine SignedProperties kept elsewhere under their ID, forged
        // ones (without ID) in the signature.
        {"signed properties moved",
         replaced(replaced(doc, signed_properties,
                           "<xades:SignedProperties><xades:SignedSignatureProperties><xades:SigningTime>"
                           "2020-01-01T00:00:00Z</xades:SigningTime></xades:SignedSignatureProperties>"
                           "</xades:SignedProperties>"),
                  root_end,
                  "<dcc:extension xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\" "
                  "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">" +
                      signed_properties + "</dcc:extension>" + root_end),
         "SignedProperties of the signature are not covered"},
        // A second element with the ID the SignedProperties reference names.
        {"duplicated ID",
         replaced(doc, root_end,
                  "<dcc:extension Id=\"SignedProperties-1\">forged</dcc:extension>" + root_end),
         "2 elements carry"},
    });
}

TEST(SignatureTampering, ReferenceToTheRootByIdCoversItOnlyWhileItIsTheRoot) {
    // A signature that names the root by its ID signs the certificate...
    const std::string& doc = signed_dcc();
    // The root carries id="root-1", so this names the same element as the empty URI did.
    const std::string by_id = replaced(doc, "URI=\"\"", "URI=\"#root-1\"");
    const auto result = verify_signatures(by_id, {&anchors()});
    ASSERT_EQ(result.size(), 1u);
    // (the digest was made over "", which is the same element: only the
    // signature value no longer matches the changed SignedInfo)
    EXPECT_EQ(result[0].status, SignatureStatus::invalid);
    // The reason shows that the reference was accepted: had the ID not counted as covering the
    // certificate, that would have been reported instead.
    EXPECT_NE(result[0].reason.find("signature value"), std::string::npos) << result[0].reason;
    // ...but the same ID on a wrapped copy names an element, not the certificate.
    const std::string wrapped =
        "<dcc:digitalCalibrationCertificate xmlns:dcc=\"https://ptb.de/dcc\" schemaVersion=\"3.3.0\">"
        "<dcc:extension>" + between(by_id, "<dcc:digitalCalibrationCertificate", "</dcc:digitalCalibrationCertificate>") +
        "</dcc:extension></dcc:digitalCalibrationCertificate>";
    // #root-1 now finds an element below the new root. The expected reason changes from the
    // signature value to the coverage, so what counts is the place of the element, not its ID or
    // its content.
    const auto wrapped_result = verify_signatures(wrapped, {&anchors()});
    ASSERT_EQ(wrapped_result.size(), 1u);
    EXPECT_EQ(wrapped_result[0].status, SignatureStatus::invalid);
    EXPECT_NE(wrapped_result[0].reason.find("does not cover the certificate"), std::string::npos)
        << wrapped_result[0].reason;
}

TEST(SignatureTampering, SignaturesSideBySideAreEachReported) {
    // A second enveloped signature changes what the first one signed.
    const auto& pki = TestPki::shared();
    // The last argument allows signing a text that already has a signature; the call at the end of
    // this test omits it and must throw.
    const std::string twice = signature::sign_document(signed_dcc(), credentials_of(pki.rsa_signer, &pki.intermediate),
                                                       std::chrono::system_clock::now(), true);
    const auto results = verify_signatures(twice, {&anchors()});
    ASSERT_EQ(results.size(), 2u);
    // The enveloped transform takes out only the signature it belongs to. The second one is
    // therefore extra content to the first, while the second was made with the first already in
    // place.
    EXPECT_EQ(results[0].status, SignatureStatus::invalid);
    // The second holds; it carries no revocation status of its own.
    EXPECT_EQ(results[1].status, SignatureStatus::indeterminate) << results[1].reason;
    EXPECT_NE(results[1].reason.find("no revocation status"), std::string::npos) << results[1].reason;
    EXPECT_EQ(results[1].signer, "CN=Test RSA Signer,O=Calyra Test Lab");
    // Numbered after the existing signature, so the IDs of the two do not clash.
    EXPECT_EQ(results[1].id, "Signature-2");
    EXPECT_THROW(signature::sign_document(signed_dcc(), credentials_of(pki.signer, &pki.intermediate),
                                          std::chrono::system_clock::now()),
                 ValueError);
}

}  // namespace
}  // namespace calyra::signature

namespace calyra::signature {
namespace {

using namespace calyra::testing;

// However many signatures or references a document holds, the work stays
// bounded: the ones beyond the bounds are not checked, and never valid.
TEST(SignatureBounds, ManySignaturesAndReferencesAreNotAllChecked) {
    const std::string& doc = signed_dcc();
    const std::string signature = signature_element();
    std::string many = doc;
    // One signature is there already and MAX_SIGNATURES + 2 are added, which makes the
    // MAX_SIGNATURES + 3 expected below. Each copy goes in just before the root's end tag.
    for (std::size_t i = 0; i < MAX_SIGNATURES + 2; ++i)
        many = replaced(many, "</dcc:digitalCalibrationCertificate>", signature + "</dcc:digitalCalibrationCertificate>");
    const auto results = verify_signatures(many, {&anchors()});
    // Signatures beyond the bound are still listed, one result each, so a reader can see that they
    // exist.
    ASSERT_EQ(results.size(), MAX_SIGNATURES + 3);
    // Not checked means unknown, so the result is indeterminate instead of invalid.
    EXPECT_EQ(results.back().status, SignatureStatus::indeterminate);
    EXPECT_NE(results.back().reason.find("not checked"), std::string::npos) << results.back().reason;

    const std::string reference = between(doc, "<ds:Reference", "</ds:Reference>");
    std::string references;
    // The loop includes the bound, so one reference becomes MAX_REFERENCES + 1, and the reference
    // to the signed properties still follows them.
    for (std::size_t i = 0; i <= MAX_REFERENCES; ++i) references += reference;
    const auto wide = verify_signatures(replaced(doc, reference, references), {&anchors()});
    ASSERT_EQ(wide.size(), 1u);
    // Too many references make the one signature invalid, unlike too many signatures, where those
    // beyond the bound stay indeterminate.
    EXPECT_EQ(wide[0].status, SignatureStatus::invalid);
    EXPECT_NE(wide[0].reason.find("more than"), std::string::npos) << wide[0].reason;
}

}  // namespace
}  // namespace calyra::signature
