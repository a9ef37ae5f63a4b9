#pragma once

// Small certificates to sign, and text edits on signed ones.

#include <chrono>
#include <string>
#include <vector>

#include <xmlsec/openssl/evp.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmltree.h>

#include "common/text_edits.h"
#include "signature/signing.h"
#include "signature/xml_document.h"
#include "test_pki.h"

namespace calyra::testing {

// Schema validity does not matter to the signature code: a small
// certificate-shaped document is enough.
inline constexpr const char* SMALL_DCC = R"(<?xml version="1.0" encoding="UTF-8"?>
<dcc:digitalCalibrationCertificate xmlns:dcc="https://ptb.de/dcc" schemaVersion="3.3.0" id="root-1">
  <dcc:administrativeData><dcc:item>Electronic balance</dcc:item></dcc:administrativeData>
  <dcc:measurementResults>
    <dcc:result id="value-1"><dcc:value>12.5</dcc:value></dcc:result>
  </dcc:measurementResults>
</dcc:digitalCalibrationCertificate>
)";

inline signature::SigningCredentials credentials_of(const PkiCertificate& who, const PkiCertificate* chain) {
    return {who.key.pem(), who.pem(), chain ? chain->pem() : "", std::nullopt};
}

inline std::string signed_by(const PkiCertificate& who, const std::string& document = SMALL_DCC,
                             std::chrono::system_clock::time_point when = std::chrono::system_clock::now()) {
    return signature::sign_document(document, credentials_of(who, &TestPki::shared().intermediate), when);
}

// The first signature of `text` computed anew by `who`, after an edit of
// what it signs: every reference digest and the signature value.
inline std::string resigned(const std::string& text, const PkiCertificate& who) {
    signature::Document doc = signature::read_document(text);
    xmlNode* node = xmlSecFindNode(xmlDocGetRootElement(doc.get()), xmlSecNodeSignature, xmlSecDSigNs);
    if (!node) throw std::runtime_error("nothing to sign anew");
    std::unique_ptr<xmlSecDSigCtx, decltype(&xmlSecDSigCtxDestroy)> context(xmlSecDSigCtxCreate(nullptr),
                                                                           xmlSecDSigCtxDestroy);
    EVP_PKEY_up_ref(who.key.key.get());
    context->signKey = xmlSecKeyCreate();
    xmlSecKeySetValue(context->signKey, xmlSecOpenSSLEvpKeyAdopt(who.key.key.get()));
    if (xmlSecDSigCtxSign(context.get(), node) < 0) throw std::runtime_error("signing anew failed");
    xmlChar* output = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc.get(), &output, &size, "UTF-8");
    std::string signed_text(reinterpret_cast<char*>(output), static_cast<std::size_t>(size));
    xmlFree(output);
    return signed_text;
}

// The text between the first `start` and the following `end`, both included.
inline std::string between(const std::string& text, const std::string& start, const std::string& end) {
    const auto from = text.find(start);
    const auto to = text.find(end, from);
    if (from == std::string::npos || to == std::string::npos) throw std::runtime_error("fixture lacks: " + start);
    return text.substr(from, to + end.size() - from);
}

// Unsigned XAdES properties (validation data) added to a signed document;
// they are not signed, so the signature stays as it was.
inline std::string with_unsigned_properties(const std::string& signed_text, const std::string& properties) {
    return replaced(signed_text, "</xades:QualifyingProperties>",
                    "<xades:UnsignedProperties><xades:UnsignedSignatureProperties>" + properties +
                        "</xades:UnsignedSignatureProperties></xades:UnsignedProperties></xades:QualifyingProperties>");
}

// Unsigned xades:RevocationValues holding CRLs and OCSP responses (DER).
inline std::string revocation_values(const std::vector<std::string>& crls, const std::vector<std::string>& responses) {
    std::string values = "<xades:RevocationValues>";
    if (!crls.empty()) {
        values += "<xades:CRLValues>";
        for (const auto& der : crls) values += "<xades:EncapsulatedCRLValue>" + base64(der) + "</xades:EncapsulatedCRLValue>";
        values += "</xades:CRLValues>";
    }
    if (!responses.empty()) {
        values += "<xades:OCSPValues>";
        for (const auto& der : responses)
            values += "<xades:EncapsulatedOCSPValue>" + base64(der) + "</xades:EncapsulatedOCSPValue>";
        values += "</xades:OCSPValues>";
    }
    return values + "</xades:RevocationValues>";
}

inline std::string ocsp_values(const std::vector<std::string>& ders) { return revocation_values({}, ders); }
inline std::string ocsp_values(const std::string& der) { return revocation_values({}, {der}); }
inline std::string crl_values(const std::string& der) { return revocation_values({der}, {}); }

// OCSP responses issued now that say good of `who` and of the
// intermediate: what a signature by a signer below the intermediate needs
// to be valid. Made after signing, they are not older than the signing time.
inline std::string fresh_status(const PkiCertificate& who) {
    const auto& pki = TestPki::shared();
    return ocsp_values({ocsp_response(who, pki.intermediate, std::nullopt),
                        ocsp_response(pki.intermediate, pki.root, std::nullopt)});
}

// A document signed now by `who`, with the fresh revocation status it needs.
inline std::string signed_with_status(const PkiCertificate& who, const std::string& document = SMALL_DCC) {
    return with_unsigned_properties(signed_by(who, document), fresh_status(who));
}


}  // namespace calyra::testing

namespace calyra::testing {

// The ds:SignatureValue of a document signed by signed_by(), as Canonical
// XML writes it: inclusive canonicalisation puts the namespaces in scope
// (the root's and the signature's) on it, exclusive only the one it uses.
inline std::string canonical_signature_value(const std::string& signed_text, bool exclusive = false) {
    const std::string start = "<ds:SignatureValue>", end = "</ds:SignatureValue>";
    const std::string element = between(signed_text, start, end);
    return "<ds:SignatureValue" + std::string(exclusive ? "" : " xmlns:dcc=\"https://ptb.de/dcc\"") +
           " xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">" +
           element.substr(start.size(), element.size() - start.size() - end.size()) + end;
}

// A xades:SignatureTimeStamp holding `token`, with the canonicalisation it
// names (none: the default).
inline std::string signature_time_stamp(const std::string& token, const std::string& c14n_uri = "") {
    return "<xades:SignatureTimeStamp>" +
           (c14n_uri.empty() ? "" : "<ds:CanonicalizationMethod Algorithm=\"" + c14n_uri + "\"/>") +
           "<xades:EncapsulatedTimeStamp>" + base64(token) +
           "</xades:EncapsulatedTimeStamp></xades:SignatureTimeStamp>";
}

}  // namespace calyra::testing
