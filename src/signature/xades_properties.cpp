/*
 * Reads the XAdES properties of one ds:Signature node into strings, lists and a flag. read_xades
 * descends by namespace and name, one level at a time; child_element answers nullptr for a null
 * parent, so a missing level just leaves the fields below it empty. Nothing is verified or decoded
 * here: times and base64 texts are copied as written. The node pointers in the result belong to
 * the document tree and must not outlive it.
 */
#include "signature/xades_properties.h"

#include "signature/xml_document.h"

namespace calyra::signature {

namespace {

xmlNode* qualifying_properties_of(const xmlNode* signature) {
    // A signature may hold several ds:Object elements, so one without the properties is passed
    // over; the first match in document order wins.
    for (xmlNode* object = signature->children; object; object = object->next)
        if (is_element(object, DSIG_NS, "Object"))
            if (xmlNode* found = child_element(object, XADES_NS, "QualifyingProperties")) return found;
    return nullptr;
}

std::vector<CertificateDigest> certificate_digests(const xmlNode* signing_certificate) {
    std::vector<CertificateDigest> digests;
    for (xmlNode* cert = signing_certificate ? signing_certificate->children : nullptr; cert; cert = cert->next) {
        if (!is_element(cert, XADES_NS, "Cert")) continue;
        const xmlNode* digest = child_element(cert, XADES_NS, "CertDigest");
        const xmlNode* method = child_element(digest, DSIG_NS, "DigestMethod");
        const xmlNode* value = child_element(digest, DSIG_NS, "DigestValue");
        // A Cert without CertDigest leaves both pointers null and is dropped. A DigestMethod
        // without Algorithm is still kept, with an empty URI.
        if (method && value) digests.push_back({attribute(method, "Algorithm"), text_of(value)});
    }
    return digests;
}

// The texts of every `value_name` element below `list` (one level).
void add_values(const xmlNode* list, const char* value_name, std::vector<std::string>& into) {
    for (xmlNode* value = list ? list->children : nullptr; value; value = value->next)
        if (is_element(value, XADES_NS, value_name)) into.push_back(text_of(value));
}

}  // namespace

XadesProperties read_xades(const xmlNode* signature) {
    XadesProperties properties;
    properties.qualifying_properties = qualifying_properties_of(signature);
    if (!properties.qualifying_properties) return properties;
    properties.signed_properties = child_element(properties.qualifying_properties, XADES_NS, "SignedProperties");
    const xmlNode* signature_properties =
        child_element(properties.signed_properties, XADES_NS, "SignedSignatureProperties");
    if (const xmlNode* time = child_element(signature_properties, XADES_NS, "SigningTime"))
        properties.signing_time = text_of(time);
    const xmlNode* certificate = child_element(signature_properties, XADES_NS, "SigningCertificateV2");
    // The older element counts only when V2 is absent: a V2 element that yields no digests still
    // hides it.
    if (!certificate) certificate = child_element(signature_properties, XADES_NS, "SigningCertificate");
    properties.signing_certificates = certificate_digests(certificate);

    const xmlNode* unsigned_properties =
        child_element(child_element(properties.qualifying_properties, XADES_NS, "UnsignedProperties"), XADES_NS,
                      "UnsignedSignatureProperties");
    // Records only that the element is present; its content is not looked at.
    properties.has_signature_time_stamp = child_element(unsigned_properties, XADES_NS, "SignatureTimeStamp");
    add_values(child_element(unsigned_properties, XADES_NS, "CertificateValues"), "EncapsulatedX509Certificate",
               properties.certificate_values);
    const xmlNode* revocation = child_element(unsigned_properties, XADES_NS, "RevocationValues");
    add_values(child_element(revocation, XADES_NS, "CRLValues"), "EncapsulatedCRLValue", properties.crl_values);
    add_values(child_element(revocation, XADES_NS, "OCSPValues"), "EncapsulatedOCSPValue", properties.ocsp_values);
    return properties;
}

}  // namespace calyra::signature
