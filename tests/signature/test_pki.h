#pragma once

// A certificate hierarchy made for the tests with OpenSSL: a root, an
// intermediate, signers below it (good, revoked, expired), a root nobody
// trusts, and the OCSP response and CRL that tell of the revoked signer.

#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "common/temp_dir.h"

namespace calyra::testing {

struct PkiKey {
    std::shared_ptr<EVP_PKEY> key;
    std::string pem() const {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        return text_of(bio.get());
    }
    std::string encrypted_pem(const std::string& passphrase) const {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), EVP_aes_256_cbc(), passphrase.data(),
                                      static_cast<int>(passphrase.size()), nullptr, nullptr);
        return text_of(bio.get());
    }
    static std::string text_of(BIO* bio) {
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        return std::string(data, static_cast<std::size_t>(length));
    }
};

struct PkiCertificate {
    std::shared_ptr<X509> cert;
    PkiKey key;
    std::string pem() const {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        PEM_write_bio_X509(bio.get(), cert.get());
        return PkiKey::text_of(bio.get());
    }
};

inline PkiKey ec_key() { return {std::shared_ptr<EVP_PKEY>(EVP_EC_gen("P-256"), EVP_PKEY_free)}; }
inline PkiKey rsa_key() { return {std::shared_ptr<EVP_PKEY>(EVP_RSA_gen(2048), EVP_PKEY_free)}; }

struct CertificateRequest {
    std::string common_name;
    long valid_from = -86400 * 30;  // seconds from now
    long valid_until = 86400 * 365;
    bool ca = false;
};

// A certificate for `key`, issued by `issuer` (self-signed when null).
inline PkiCertificate issue(const CertificateRequest& request, const PkiKey& key, const PkiCertificate* issuer) {
    static long serial = 1000;
    std::shared_ptr<X509> cert(X509_new(), X509_free);
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), request.valid_from);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), request.valid_until);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Calyra Test Lab"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(request.common_name.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer->cert.get()) : name);
    X509_set_pubkey(cert.get(), key.key.get());
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer ? issuer->cert.get() : cert.get(), cert.get(), nullptr, nullptr, 0);
    auto extend = [&](int nid, const char* value) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(cert.get(), extension, -1);
        X509_EXTENSION_free(extension);
    };
    extend(NID_basic_constraints, request.ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    extend(NID_key_usage, request.ca ? "critical,keyCertSign,cRLSign,digitalSignature" : "critical,digitalSignature,nonRepudiation");
    extend(NID_subject_key_identifier, "hash");
    X509_sign(cert.get(), issuer ? issuer->key.key.get() : key.key.get(), EVP_sha256());
    return {cert, key};
}

// An OCSP response by `issuer` on `cert`: revoked at `revoked_at` (seconds
// from now), or good when absent.
inline std::string ocsp_response(const PkiCertificate& cert, const PkiCertificate& issuer,
                                 std::optional<long> revoked_at) {
    OCSP_BASICRESP* basic = OCSP_BASICRESP_new();
    OCSP_CERTID* id = OCSP_cert_to_id(EVP_sha1(), cert.cert.get(), issuer.cert.get());
    ASN1_TIME* now = X509_gmtime_adj(nullptr, 0);
    ASN1_TIME* revocation = revoked_at ? X509_gmtime_adj(nullptr, *revoked_at) : nullptr;
    OCSP_basic_add1_status(basic, id, revoked_at ? V_OCSP_CERTSTATUS_REVOKED : V_OCSP_CERTSTATUS_GOOD,
                           revoked_at ? OCSP_REVOKED_STATUS_KEYCOMPROMISE : -1, revocation, now, nullptr);
    OCSP_basic_sign(basic, issuer.cert.get(), issuer.key.key.get(), EVP_sha256(), nullptr, 0);
    OCSP_RESPONSE* response = OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic);
    unsigned char* der = nullptr;
    const int length = i2d_OCSP_RESPONSE(response, &der);
    std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    OCSP_RESPONSE_free(response);
    OCSP_BASICRESP_free(basic);
    OCSP_CERTID_free(id);
    ASN1_TIME_free(now);
    ASN1_TIME_free(revocation);
    return bytes;
}

// A CRL by `issuer` listing `cert` as revoked at `revoked_at` (seconds from now).
inline std::string crl(const PkiCertificate& cert, const PkiCertificate& issuer, long revoked_at) {
    X509_CRL* list = X509_CRL_new();
    X509_CRL_set_version(list, 1);
    X509_CRL_set_issuer_name(list, X509_get_subject_name(issuer.cert.get()));
    ASN1_TIME* now = X509_gmtime_adj(nullptr, 0);
    ASN1_TIME* next = X509_gmtime_adj(nullptr, 86400 * 7);
    X509_CRL_set1_lastUpdate(list, now);
    X509_CRL_set1_nextUpdate(list, next);
    X509_REVOKED* entry = X509_REVOKED_new();
    X509_REVOKED_set_serialNumber(entry, X509_get_serialNumber(cert.cert.get()));
    ASN1_TIME* when = X509_gmtime_adj(nullptr, revoked_at);
    X509_REVOKED_set_revocationDate(entry, when);
    X509_CRL_add0_revoked(list, entry);
    X509_CRL_sort(list);
    X509_CRL_sign(list, issuer.key.key.get(), EVP_sha256());
    unsigned char* der = nullptr;
    const int length = i2d_X509_CRL(list, &der);
    std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    X509_CRL_free(list);
    ASN1_TIME_free(now);
    ASN1_TIME_free(next);
    ASN1_TIME_free(when);
    return bytes;
}

inline std::string base64(const std::string& bytes) {
    std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
    text.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                                         reinterpret_cast<const unsigned char*>(bytes.data()),
                                                         static_cast<int>(bytes.size()))));
    return text;
}

// The hierarchy, made once per test program (keys take a while), with its
// PEM files in a folder of its own.
struct TestPki {
    PkiCertificate root, intermediate, signer, rsa_signer, revoked_signer, expired_signer, other_root, other_signer;
    TempDir folder;
    std::filesystem::path root_pem, other_root_pem, chain_pem;

    TestPki() {
        root = issue({"Test Root", -86400 * 3650, 86400 * 3650, true}, ec_key(), nullptr);
        intermediate = issue({"Test Intermediate", -86400 * 365, 86400 * 3650, true}, ec_key(), &root);
        signer = issue({"Test Signer"}, ec_key(), &intermediate);
        rsa_signer = issue({"Test RSA Signer"}, rsa_key(), &intermediate);
        revoked_signer = issue({"Test Revoked Signer"}, ec_key(), &intermediate);
        expired_signer = issue({"Test Expired Signer", -86400 * 60, -86400 * 10}, ec_key(), &intermediate);
        other_root = issue({"Other Root", -86400 * 3650, 86400 * 3650, true}, ec_key(), nullptr);
        other_signer = issue({"Other Signer"}, ec_key(), &other_root);
        root_pem = folder.write("root.pem", root.pem());
        other_root_pem = folder.write("other-root.pem", other_root.pem());
        chain_pem = folder.write("chain.pem", intermediate.pem());
    }

    // The key and certificate files of one signer, by name.
    std::filesystem::path key_file(const PkiCertificate& who, const std::string& name) const {
        return folder.write(name + ".key", who.key.pem());
    }
    std::filesystem::path cert_file(const PkiCertificate& who, const std::string& name) const {
        return folder.write(name + ".pem", who.pem());
    }

    static const TestPki& shared() {
        static const TestPki pki;
        return pki;
    }
};

}  // namespace calyra::testing
