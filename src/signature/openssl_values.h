#pragma once

// OpenSSL objects as owned values, and the conversions the signature code
// needs (kept inside src/signature).

#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calyra::signature {

struct X509Deleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct CrlDeleter {
    void operator()(X509_CRL* crl) const { X509_CRL_free(crl); }
};
struct OcspDeleter {
    void operator()(OCSP_RESPONSE* response) const { OCSP_RESPONSE_free(response); }
};
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Certificate = std::unique_ptr<X509, X509Deleter>;
using Crl = std::unique_ptr<X509_CRL, CrlDeleter>;
using OcspResponse = std::unique_ptr<OCSP_RESPONSE, OcspDeleter>;
using PrivateKey = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// Base64 text as XML carries it (line breaks and spaces allowed); absent
// when it is not base64.
std::optional<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

// DER values; null when the bytes are not one.
Certificate certificate_from_der(std::string_view der);
Crl crl_from_der(std::string_view der);
OcspResponse ocsp_from_der(std::string_view der);

// Every certificate of a PEM text, in order. Throws ValueError naming `what`
// when there is none or the text is not PEM.
std::vector<Certificate> certificates_from_pem(std::string_view pem, const std::string& what);

std::string der_of(X509* cert);

// The digest of `bytes` with the digest named by the short name ("sha256"
// as in algorithms.h); absent for a name OpenSSL does not know.
std::optional<std::string> digest(std::string_view digest_name, std::string_view bytes);

// "CN=Signer,O=Lab" (RFC 2253 order).
std::string subject_of(X509* cert);

// Seconds since the epoch of an ASN.1 time.
std::time_t time_of(const ASN1_TIME* time);

// "2026-12-15T10:00:00Z".
std::string utc_text(std::time_t time);

// OpenSSL's last error as text, and its queue emptied.
std::string take_openssl_error();

}  // namespace calyra::signature
