#pragma once

// A certificate hierarchy made for the tests with OpenSSL: a root, an
// intermediate, signers below it (good, revoked, expired, not yet valid,
// weak, not meant for signatures), time-stamping authorities, a root nobody
// trusts, and OCSP responses and CRLs made with a fixed clock.

#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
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
inline PkiKey ec_key(const char* curve) { return {std::shared_ptr<EVP_PKEY>(EVP_EC_gen(curve), EVP_PKEY_free)}; }
inline PkiKey rsa_key(unsigned bits = 2048) { return {std::shared_ptr<EVP_PKEY>(EVP_RSA_gen(bits), EVP_PKEY_free)}; }

struct CertificateRequest {
    std::string common_name;
    long valid_from = -86400 * 30;  // seconds from now
    long valid_until = 86400 * 365;
    bool ca = false;
    const char* extended_key_usage = nullptr;  // e.g. "critical,timeStamping"
    const char* key_usage = nullptr;           // instead of the usual one for a CA or a signer
    const EVP_MD* digest = nullptr;            // the issuer signs with SHA-256 unless named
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
    extend(NID_key_usage, request.key_usage ? request.key_usage
                          : request.ca      ? "critical,keyCertSign,cRLSign,digitalSignature"
                                            : "critical,digitalSignature,nonRepudiation");
    extend(NID_subject_key_identifier, "hash");
    if (request.extended_key_usage) extend(NID_ext_key_usage, request.extended_key_usage);
    if (X509_sign(cert.get(), issuer ? issuer->key.key.get() : key.key.get(),
                  request.digest ? request.digest : EVP_sha256()) <= 0)
        throw std::runtime_error("the test PKI cannot issue " + request.common_name);
    return {cert, key};
}

// Now in whole seconds, by the clock the signer and the verifier read:
// time() may lag it by a tick, and a status made this instant would then
// seem older than a signature made before it.
inline std::time_t seconds_now() { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); }

// `seconds` from now as an ISO 8601 UTC text, "2026-12-18T05:12:00Z".
inline std::string utc_from_now(long seconds) {
    const std::time_t at = seconds_now() + seconds;
    std::tm parts{};
    gmtime_r(&at, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// `seconds` from now; the caller frees it.
inline ASN1_TIME* time_from_now(long seconds) {
    std::time_t now = seconds_now();
    return X509_time_adj(nullptr, seconds, &now);
}

// An OCSP response by `issuer` on `cert`: revoked at `revoked_at` (seconds
// from now), or good when absent; its thisUpdate is `this_update` seconds
// from now (a fixed clock for stale responses).
inline std::string ocsp_response(const PkiCertificate& cert, const PkiCertificate& issuer,
                                 std::optional<long> revoked_at, long this_update = 0) {
    OCSP_BASICRESP* basic = OCSP_BASICRESP_new();
    OCSP_CERTID* id = OCSP_cert_to_id(EVP_sha1(), cert.cert.get(), issuer.cert.get());
    ASN1_TIME* now = time_from_now(this_update);
    ASN1_TIME* revocation = revoked_at ? time_from_now(*revoked_at) : nullptr;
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

// A CRL by `issuer` issued `this_update` seconds from now, listing `cert`
// as revoked at `revoked_at` (seconds from now), or nobody when `cert` is
// null.
inline std::string crl(const PkiCertificate* cert, const PkiCertificate& issuer, long revoked_at,
                       long this_update = 0) {
    X509_CRL* list = X509_CRL_new();
    X509_CRL_set_version(list, 1);
    X509_CRL_set_issuer_name(list, X509_get_subject_name(issuer.cert.get()));
    ASN1_TIME* now = time_from_now(this_update);
    ASN1_TIME* next = time_from_now(this_update + 86400 * 7);
    X509_CRL_set1_lastUpdate(list, now);
    X509_CRL_set1_nextUpdate(list, next);
    ASN1_TIME* when = time_from_now(revoked_at);
    if (cert) {
        X509_REVOKED* entry = X509_REVOKED_new();
        X509_REVOKED_set_serialNumber(entry, X509_get_serialNumber(cert->cert.get()));
        X509_REVOKED_set_revocationDate(entry, when);
        X509_CRL_add0_revoked(list, entry);
    }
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

// What a time-stamping authority puts in the token besides its signature.
struct TimeStampRequest {
    long at = 0;                         // the time it states, seconds from now
    bool with_authority_certificate = true;  // the signer's certificate in the token
    const PkiCertificate* chain = nullptr;   // a further certificate in it
};

// An RFC 3161 time-stamp token (DER) by `tsa` over the SHA-256 digest of `data`.
inline std::string time_stamp_token(const PkiCertificate& tsa, const std::string& data,
                                    const TimeStampRequest& request = {}) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    EVP_Digest(data.data(), data.size(), digest, &digest_length, EVP_sha256(), nullptr);
    TS_MSG_IMPRINT* imprint = TS_MSG_IMPRINT_new();
    X509_ALGOR* algorithm = X509_ALGOR_new();
    X509_ALGOR_set_md(algorithm, EVP_sha256());
    TS_MSG_IMPRINT_set_algo(imprint, algorithm);
    TS_MSG_IMPRINT_set_msg(imprint, digest, static_cast<int>(digest_length));
    TS_REQ* ts_request = TS_REQ_new();
    TS_REQ_set_version(ts_request, 1);
    TS_REQ_set_msg_imprint(ts_request, imprint);
    TS_REQ_set_cert_req(ts_request, request.with_authority_certificate ? 1 : 0);
    BIO* request_der = BIO_new(BIO_s_mem());
    i2d_TS_REQ_bio(request_der, ts_request);

    TS_RESP_CTX* context = TS_RESP_CTX_new();
    TS_RESP_CTX_set_signer_cert(context, tsa.cert.get());
    TS_RESP_CTX_set_signer_key(context, tsa.key.key.get());
    TS_RESP_CTX_set_signer_digest(context, EVP_sha256());
    ASN1_OBJECT* policy = OBJ_txt2obj("1.3.6.1.4.1.99999.1", 1);
    TS_RESP_CTX_set_def_policy(context, policy);
    TS_RESP_CTX_add_md(context, EVP_sha256());
    STACK_OF(X509)* extra = sk_X509_new_null();
    if (request.chain) sk_X509_push(extra, request.chain->cert.get());
    TS_RESP_CTX_set_certs(context, extra);
    long at = request.at;
    TS_RESP_CTX_set_time_cb(
        context,
        [](TS_RESP_CTX*, void* data, long* seconds, long* micros) {
            *seconds = static_cast<long>(seconds_now()) + *static_cast<long*>(data);
            *micros = 0;
            return 1;
        },
        &at);
    TS_RESP* response = TS_RESP_create_response(context, request_der);
    unsigned char* der = nullptr;
    const int length = response ? i2d_PKCS7(TS_RESP_get_token(response), &der) : -1;
    if (length < 0) throw std::runtime_error("the test TSA made no token");
    std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    TS_RESP_free(response);
    TS_RESP_CTX_free(context);
    sk_X509_free(extra);
    ASN1_OBJECT_free(policy);
    BIO_free(request_der);
    TS_REQ_free(ts_request);
    TS_MSG_IMPRINT_free(imprint);
    X509_ALGOR_free(algorithm);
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
    PkiCertificate root, intermediate, signer, rsa_signer, revoked_signer, expired_signer, other_root, other_signer,
        tsa, other_tsa;
    // Signers whose certificates are weak, are not valid yet or are not
    // meant for signatures.
    PkiCertificate rsa_intermediate, md5_signed_signer, sha1_signed_signer, rsa1024_signer, rsa512_signer,
        p224_signer, future_signer, encipherment_signer;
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
        tsa = issue({"Test TSA", -86400 * 365, 86400 * 365, false, "critical,timeStamping"}, ec_key(), &intermediate);
        other_tsa = issue({"Other TSA", -86400 * 365, 86400 * 365, false, "critical,timeStamping"}, ec_key(),
                          &other_root);
        rsa_intermediate = issue({"Test RSA Intermediate", -86400 * 365, 86400 * 3650, true}, rsa_key(), &root);
        md5_signed_signer = issue({.common_name = "Test MD5 Signed Signer", .digest = EVP_md5()}, rsa_key(),
                                  &rsa_intermediate);
        sha1_signed_signer = issue({.common_name = "Test SHA-1 Signed Signer", .digest = EVP_sha1()}, ec_key(),
                                   &intermediate);
        rsa1024_signer = issue({"Test RSA-1024 Signer"}, rsa_key(1024), &intermediate);
        rsa512_signer = issue({"Test RSA-512 Signer"}, rsa_key(512), &intermediate);
        p224_signer = issue({"Test P-224 Signer"}, ec_key("P-224"), &intermediate);
        future_signer = issue({"Test Future Signer", 86400 * 10, 86400 * 365}, ec_key(), &intermediate);
        encipherment_signer = issue({.common_name = "Test Encipherment Signer", .key_usage = "critical,keyEncipherment"},
                                    ec_key(), &intermediate);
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
