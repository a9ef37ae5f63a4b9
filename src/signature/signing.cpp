/*
 * Signs an XML document by building a signature template inside its tree, letting xmlsec fill in
 * the digests and the signature value, and writing the tree out again. sign_document first does
 * the checks that can refuse the input, then adds the signature element, its two references and
 * the signed properties, and only then calls compute_signature. What the references cover must be
 * complete before that call and unchanged after it. refuse_unusable_signer is a separate check of
 * the certificate's dates and key usage, which sign_document does not call itself.
 */
#include "signature/signing.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <xmlsec/crypto.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>

#include <cstring>

#include "signature/openssl_values.h"
#include "signature/xml_document.h"
#include "calyra/errors.h"

namespace calyra::signature {

namespace {

constexpr const char* SHA256_URI = "http://www.w3.org/2001/04/xmlenc#sha256";
constexpr const char* SIGNED_PROPERTIES_TYPE = "http://uri.etsi.org/01903#SignedProperties";

// Hands the passphrase to OpenSSL; without one an encrypted key fails
// instead of prompting on the terminal.
int passphrase_callback(char* buffer, int size, int, void* data) {
    const auto* passphrase = static_cast<const std::optional<std::string>*>(data);
    // A passphrase longer than OpenSSL's buffer is refused rather than cut short, as a shortened
    // one would only fail later as a wrong passphrase. The buffer needs no terminating NUL, since
    // the length is returned.
    if (!*passphrase || (*passphrase)->size() > static_cast<std::size_t>(size)) return -1;
    std::memcpy(buffer, (*passphrase)->data(), (*passphrase)->size());
    return static_cast<int>((*passphrase)->size());
}

PrivateKey read_private_key(const SigningCredentials& credentials) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(credentials.key_pem.data(), static_cast<int>(credentials.key_pem.size())), BIO_free);
    // The cast only satisfies the callback's void pointer; passphrase_callback reads the
    // passphrase and does not change it.
    PrivateKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, passphrase_callback,
                                           const_cast<std::optional<std::string>*>(&credentials.passphrase)));
    take_openssl_error();
    if (!key)
        throw ValueError(credentials.passphrase ? "the key cannot be read: not a PEM private key, or a wrong passphrase"
                                                : "the key cannot be read: not a PEM private key, or encrypted "
                                                  "(give its passphrase with --passphrase-file or --passphrase-env)");
    return key;
}

xmlSecTransformId signature_method_for(EVP_PKEY* key) {
    // The key's type alone selects the method, and both methods use SHA-256. RSA-PSS keys have a
    // base id of their own and so end in the default branch.
    switch (EVP_PKEY_get_base_id(key)) {
        case EVP_PKEY_RSA: return xmlSecTransformRsaSha256Id;
        case EVP_PKEY_EC: return xmlSecTransformEcdsaSha256Id;
        default: throw ValueError("the key is neither RSA nor ECDSA; only those sign certificates");
    }
}

// An ID value no element of the document carries yet.
std::string unused_id(xmlDoc* doc, const std::string& stem) {
    // The IDs are collected once, before the search. With "Signature-1" taken and "Signature-2"
    // free, the second round returns "Signature-2".
    const auto ids = elements_by_id(doc);
    for (int n = 1;; ++n) {
        std::string candidate = stem + "-" + std::to_string(n);
        if (!ids.contains(candidate)) return candidate;
    }
}

xmlNode* add_element(xmlNode* parent, xmlNs* ns, const char* name, const std::string& text = {}) {
    // xmlNewTextChild escapes characters such as & in the text, which xmlNewChild would take for
    // entity references. Empty text becomes a null pointer, so the element is made without a text
    // node.
    return xmlNewTextChild(parent, ns, BAD_CAST name, text.empty() ? nullptr : BAD_CAST text.c_str());
}

std::string utc_now_text(std::chrono::system_clock::time_point when) {
    return utc_text(std::chrono::system_clock::to_time_t(when));
}

// ds:Object/xades:QualifyingProperties with the signed properties; returns
// the SignedProperties element.
xmlNode* add_signed_properties(xmlNode* signature, const std::string& signature_id, const std::string& properties_id,
                               X509* certificate, std::chrono::system_clock::time_point when) {
    xmlNode* object = xmlSecTmplSignatureAddObject(signature, nullptr, nullptr, nullptr);
    xmlNs* ds = signature->ns;
    // The element is made first and given its namespace afterwards, because the xades prefix is
    // declared on this very element. Until xmlSetNs it carries the namespace inherited from
    // ds:Object.
    xmlNode* qualifying = xmlNewChild(object, nullptr, BAD_CAST "QualifyingProperties", nullptr);
    xmlNs* xades = xmlNewNs(qualifying, BAD_CAST XADES_NS, BAD_CAST "xades");
    xmlSetNs(qualifying, xades);
    xmlNewProp(qualifying, BAD_CAST "Target", BAD_CAST("#" + signature_id).c_str());
    xmlNode* properties = add_element(qualifying, xades, "SignedProperties");
    xmlAttr* id = xmlNewProp(properties, BAD_CAST "Id", BAD_CAST properties_id.c_str());
    // Without a DTD, libxml2 does not know that this attribute is an ID. Registering it lets the
    // reference "#SignedProperties-1" find the element during signing.
    xmlAddID(nullptr, signature->doc, BAD_CAST properties_id.c_str(), id);
    xmlNode* signature_properties = add_element(properties, xades, "SignedSignatureProperties");
    add_element(signature_properties, xades, "SigningTime", utc_now_text(when));
    xmlNode* cert_digest = add_element(
        add_element(add_element(signature_properties, xades, "SigningCertificateV2"), xades, "Cert"), xades,
        "CertDigest");
    xmlNewProp(add_element(cert_digest, ds, "DigestMethod"), BAD_CAST "Algorithm", BAD_CAST SHA256_URI);
    // Hashes the certificate's DER form, which ties the signature to this one certificate: 32
    // bytes of SHA-256, written as 44 Base64 characters.
    add_element(cert_digest, ds, "DigestValue", base64_encode(*digest("sha256", der_of(certificate))));
    return properties;
}

struct DsigContextDeleter {
    void operator()(xmlSecDSigCtx* context) const { xmlSecDSigCtxDestroy(context); }
};

void compute_signature(xmlNode* signature, EVP_PKEY* key) {
    std::unique_ptr<xmlSecDSigCtx, DsigContextDeleter> context(xmlSecDSigCtxCreate(nullptr));
    if (!context) throw RuntimeError("out of memory while signing");
    // The adopting call takes over one reference to the key. The extra one taken here leaves the
    // caller's PrivateKey valid after the context is destroyed.
    EVP_PKEY_up_ref(key);
    xmlSecKeyDataPtr key_data = xmlSecOpenSSLEvpKeyAdopt(key);
    context->signKey = xmlSecKeyCreate();
    if (!key_data || !context->signKey || xmlSecKeySetValue(context->signKey, key_data) < 0) {
        // Key data becomes the property of signKey only once xmlSecKeySetValue succeeds, so until
        // then it must be destroyed here. signKey itself is freed with the context.
        if (key_data) xmlSecKeyDataDestroy(key_data);
        throw RuntimeError("the key cannot be handed to the signature library: " + take_xmlsec_message());
    }
    take_xmlsec_message();
    if (xmlSecDSigCtxSign(context.get(), signature) < 0) {
        const std::string message = take_xmlsec_message();
        take_openssl_error();
        throw RuntimeError("signing failed" + (message.empty() ? "" : ": " + message));
    }
}

bool holds_signature_element(const xmlNode* node) {
    // Looks through the node's later siblings as well as their descendants, so a signature nested
    // anywhere below is found, not just one directly under the root.
    for (; node; node = node->next)
        if (is_element(node, DSIG_NS, "Signature") || holds_signature_element(node->children)) return true;
    return false;
}

}  // namespace

void refuse_unusable_signer(std::string_view certificate_pem, std::chrono::system_clock::time_point at) {
    const std::vector<Certificate> certificates = certificates_from_pem(certificate_pem, "the certificate file");
    X509* certificate = certificates.front().get();
    std::time_t now = std::chrono::system_clock::to_time_t(at);
    const ASN1_TIME* not_after = X509_get0_notAfter(certificate);
    const ASN1_TIME* not_before = X509_get0_notBefore(certificate);
    // X509_cmp_time returns -1 for an equal time too, so a certificate whose end is exactly `at`
    // counts as expired, while one whose start is exactly `at` is accepted below.
    if (X509_cmp_time(not_after, &now) < 0)
        throw ValueError("the signer's certificate expired at " + utc_text(time_of(not_after)) +
                         "; a signature made with it would not verify");
    if (X509_cmp_time(not_before, &now) > 0)
        throw ValueError("the signer's certificate is not valid before " + utc_text(time_of(not_before)) +
                         "; a signature made with it would not verify");
    const uint32_t usage = X509_get_key_usage(certificate);
    // X509_get_key_usage gives UINT32_MAX when the certificate has no key usage extension, which
    // means no restriction. With the extension, either of the two bits is enough.
    if (usage != UINT32_MAX && !(usage & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)))
        throw ValueError("the signer's certificate is not meant for signatures: its key usage has neither "
                         "digitalSignature nor nonRepudiation");
}

std::string sign_document(std::string_view text, const SigningCredentials& credentials,
                          std::chrono::system_clock::time_point signing_time, bool beside_existing) {
    Document doc = read_document(text);
    if (!beside_existing && holds_signature_element(doc->children))
        throw ValueError("the DCC is signed already; a further signature would break the one it has");
    const PrivateKey key = read_private_key(credentials);
    // The first certificate is taken as the signer's. Further ones in the same file and those of
    // the chain file follow it in this order into KeyInfo.
    std::vector<Certificate> certificates = certificates_from_pem(credentials.certificate_pem, "the certificate file");
    if (!credentials.chain_pem.empty())
        for (auto& cert : certificates_from_pem(credentials.chain_pem, "the chain file"))
            certificates.push_back(std::move(cert));
    X509* certificate = certificates.front().get();
    // A mismatched pair would still sign without complaint, but the result could not be verified
    // with the certificate it carries.
    if (X509_check_private_key(certificate, key.get()) != 1) {
        take_openssl_error();
        throw ValueError("the key does not belong to the certificate");
    }

    xmlNode* root = xmlDocGetRootElement(doc.get());
    // Both IDs are chosen before the tree is changed. Their stems differ, so they cannot collide
    // with each other.
    const std::string signature_id = unused_id(doc.get(), "Signature");
    const std::string properties_id = unused_id(doc.get(), "SignedProperties");
    xmlNode* signature = xmlSecTmplSignatureCreateNsPref(doc.get(), xmlSecTransformExclC14NId,
                                                         signature_method_for(key.get()),
                                                         BAD_CAST signature_id.c_str(), BAD_CAST "ds");
    // The signature must hang in the document before it is computed, since its references are
    // resolved against that document.
    xmlAddChild(root, signature);
    // The empty URI means the whole document. The enveloped transform then takes this signature
    // out, as a digest could not cover the element that holds it. It works on nodes and so comes
    // before canonicalisation, which produces bytes.
    xmlNode* whole = xmlSecTmplSignatureAddReference(signature, xmlSecTransformSha256Id, nullptr, BAD_CAST "", nullptr);
    xmlSecTmplReferenceAddTransform(whole, xmlSecTransformEnvelopedId);
    xmlSecTmplReferenceAddTransform(whole, xmlSecTransformExclC14NId);
    // The enveloped transform removes the signed properties too, as they lie inside the signature.
    // This second reference is what protects the signing time and the certificate digest.
    xmlNode* properties_reference =
        xmlSecTmplSignatureAddReference(signature, xmlSecTransformSha256Id, nullptr,
                                        BAD_CAST("#" + properties_id).c_str(), BAD_CAST SIGNED_PROPERTIES_TYPE);
    xmlSecTmplReferenceAddTransform(properties_reference, xmlSecTransformExclC14NId);
    add_signed_properties(signature, signature_id, properties_id, certificate, signing_time);

    compute_signature(signature, key.get());

    // KeyInfo is not signed: written once the signature value is there.
    xmlNode* x509_data = xmlSecTmplKeyInfoAddX509Data(xmlSecTmplSignatureEnsureKeyInfo(signature, nullptr));
    for (const auto& cert : certificates)
        add_element(x509_data, signature->ns, "X509Certificate", base64_encode(der_of(cert.get())));

    xmlChar* output = nullptr;
    int size = 0;
    // Writes without added indentation: new white space between elements would change the content
    // that was just digested.
    xmlDocDumpMemoryEnc(doc.get(), &output, &size, "UTF-8");
    if (!output) throw RuntimeError("out of memory while writing the signed document");
    std::string signed_text(reinterpret_cast<char*>(output), static_cast<std::size_t>(size));
    xmlFree(output);
    return signed_text;
}

}  // namespace calyra::signature
