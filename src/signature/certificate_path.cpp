#include "signature/certificate_path.h"

#include <openssl/x509v3.h>

#include <memory>

namespace calyra::signature {

namespace {

struct StoreDeleter {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct StoreContextDeleter {
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
struct StackDeleter {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
struct BasicDeleter {
    void operator()(OCSP_BASICRESP* basic) const { OCSP_BASICRESP_free(basic); }
};
struct CertIdDeleter {
    void operator()(OCSP_CERTID* id) const { OCSP_CERTID_free(id); }
};
using Stack = std::unique_ptr<STACK_OF(X509), StackDeleter>;

Stack stack_of(const std::vector<Certificate>& certs) {
    Stack stack(sk_X509_new_null());
    for (const auto& cert : certs) {
        X509_up_ref(cert.get());
        sk_X509_push(stack.get(), cert.get());
    }
    return stack;
}

std::unique_ptr<X509_STORE, StoreDeleter> store_of(const TrustAnchors& trust) {
    std::unique_ptr<X509_STORE, StoreDeleter> store(X509_STORE_new());
    for (const auto& anchor : trust.certificates().anchors) X509_STORE_add_cert(store.get(), anchor.get());
    return store;
}

PathVerdict verdict(SignatureStatus status, std::string reason) { return {status, std::move(reason), {}}; }

PathVerdict path_failure(int error, int depth, X509* cert) {
    const std::string who = depth == 0 ? "the signer's certificate" : "the certificate '" + subject_of(cert) + "'";
    switch (error) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return verdict(SignatureStatus::expired_at_signing, who + " had expired at the signing time");
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return verdict(SignatureStatus::indeterminate, who + " was not yet valid at the signing time");
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
            return verdict(SignatureStatus::untrusted, "no path from the signer's certificate to a trust anchor");
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        case X509_V_ERR_CRL_SIGNATURE_FAILURE:
            return verdict(SignatureStatus::invalid, "the signature on " + who + " does not verify");
        default:
            return verdict(SignatureStatus::indeterminate, "the certificate path does not hold: " +
                                                               std::string(X509_verify_cert_error_string(error)) +
                                                               " (" + who + ")");
    }
}

struct Revocation {
    bool revoked = false;
    std::time_t at = 0;
    bool status_known = false;
};

// What the embedded OCSP responses say of `cert`; only responses whose
// signature verifies against the anchors count.
Revocation ocsp_status(X509* cert, X509* issuer, const PathEvidence& evidence, X509_STORE* store,
                       STACK_OF(X509) * untrusted) {
    Revocation found;
    for (const auto& response : evidence.ocsp_responses) {
        if (OCSP_response_status(response.get()) != OCSP_RESPONSE_STATUS_SUCCESSFUL) continue;
        std::unique_ptr<OCSP_BASICRESP, BasicDeleter> basic(OCSP_response_get1_basic(response.get()));
        if (!basic || OCSP_basic_verify(basic.get(), untrusted, store, 0) <= 0) {
            take_openssl_error();
            continue;
        }
        for (const EVP_MD* md : {EVP_sha1(), EVP_sha256()}) {
            std::unique_ptr<OCSP_CERTID, CertIdDeleter> id(OCSP_cert_to_id(md, cert, issuer));
            int status = 0, reason = 0;
            ASN1_GENERALIZEDTIME *revoked_at = nullptr, *this_update = nullptr, *next_update = nullptr;
            if (!id || !OCSP_resp_find_status(basic.get(), id.get(), &status, &reason, &revoked_at, &this_update,
                                              &next_update))
                continue;
            if (status == V_OCSP_CERTSTATUS_REVOKED) return {true, time_of(revoked_at), true};
            if (status == V_OCSP_CERTSTATUS_GOOD) found.status_known = true;
        }
    }
    return found;
}

// What the embedded CRLs that `issuer` signed say of `cert`.
Revocation crl_status(X509* cert, X509* issuer, const PathEvidence& evidence) {
    Revocation found;
    EVP_PKEY* issuer_key = X509_get0_pubkey(issuer);
    for (const auto& crl : evidence.crls) {
        if (X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_subject_name(issuer)) != 0) continue;
        if (!issuer_key || X509_CRL_verify(crl.get(), issuer_key) <= 0) {
            take_openssl_error();
            continue;
        }
        X509_REVOKED* entry = nullptr;
        if (X509_CRL_get0_by_cert(crl.get(), &entry, cert) == 1 && entry)
            return {true, time_of(X509_REVOKED_get0_revocationDate(entry)), true};
        found.status_known = true;
    }
    return found;
}

}  // namespace

PathVerdict check_path(X509* signer, const TrustAnchors& trust, const PathEvidence& evidence,
                       std::optional<std::time_t> at, bool time_claimed) {
    auto store = store_of(trust);
    Stack untrusted = stack_of(evidence.certificates);
    std::unique_ptr<X509_STORE_CTX, StoreContextDeleter> context(X509_STORE_CTX_new());
    if (!context || !X509_STORE_CTX_init(context.get(), store.get(), signer, untrusted.get()))
        return verdict(SignatureStatus::indeterminate, "the certificate path could not be checked: " +
                                                           take_openssl_error());
    if (at) X509_STORE_CTX_set_time(context.get(), 0, *at);
    if (X509_verify_cert(context.get()) <= 0) {
        const int error = X509_STORE_CTX_get_error(context.get());
        const int depth = X509_STORE_CTX_get_error_depth(context.get());
        take_openssl_error();
        return path_failure(error, depth, X509_STORE_CTX_get_current_cert(context.get()));
    }

    PathVerdict result;
    const uint32_t usage = X509_get_key_usage(signer);
    if (usage != UINT32_MAX && !(usage & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)))
        return verdict(SignatureStatus::invalid, "the signer's certificate is not meant for signatures (key usage)");
    if (!at) result.notes.push_back("no signing time: the certificate path was checked at the present time");

    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context.get());
    const int length = sk_X509_num(chain);
    for (int i = 0; i + 1 < length; ++i) {
        X509* cert = sk_X509_value(chain, i);
        X509* issuer = sk_X509_value(chain, i + 1);
        Revocation status = ocsp_status(cert, issuer, evidence, store.get(), untrusted.get());
        if (!status.revoked) {
            const Revocation by_crl = crl_status(cert, issuer, evidence);
            if (by_crl.revoked) status = by_crl;
            status.status_known = status.status_known || by_crl.status_known;
        }
        const std::string who = i == 0 ? "the signer's certificate" : "the certificate '" + subject_of(cert) + "'";
        if (status.revoked) {
            if (!at || time_claimed || status.at <= *at)
                return verdict(SignatureStatus::revoked,
                               who + " was revoked at " + utc_text(status.at) +
                                   (at && time_claimed && status.at > *at
                                        ? " (after the claimed signing time, which nothing vouches for)"
                                        : ""));
            result.notes.push_back(who + " was revoked at " + utc_text(status.at) + ", after the signature");
        } else if (!status.status_known) {
            result.notes.push_back("no embedded revocation status for " + who);
        }
    }
    return result;
}

}  // namespace calyra::signature
