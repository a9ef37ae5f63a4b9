/*
 * Decides whether a certificate leads to a trust anchor at a given time and whether the path was
 * revoked, from the evidence passed in. check_path() first has OpenSSL build and verify the path;
 * path_failure() turns an error there into a verdict. The checks of curves, key usage and
 * revocation come after, as the first and last walk the chain OpenSSL built. For each certificate
 * below the anchor ocsp_status() is asked first, and crl_status() adds to its answer unless that
 * is already a revocation. A revocation can end the walk at once, while a missing status waits
 * until its end.
 */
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
    // Frees the stack and drops one reference on each certificate in it.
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
        // The stack's deleter releases every element, so each needs a reference of its own;
        // without it the caller's certificates would lose theirs.
        X509_up_ref(cert.get());
        sk_X509_push(stack.get(), cert.get());
    }
    return stack;
}

// OpenSSL's authentication level 2: 112 bits of security, so no RSA key
// below 2048 bits and no certificate signed with SHA-1 or MD5.
constexpr int STRONG_AUTH_LEVEL = 2;
// Level 2 still lets 224-bit curves pass.
constexpr int MIN_EC_BITS = 256;

constexpr const char* WEAK_KEY_ADVICE = ", refused as weak (RSA below 2048 bits, EC below 256; --allow-weak accepts it)";

// Builds the store used both for the signer's path and for OCSP responders. The time set here is
// the responders' validation_time; check_path() sets another on its own context. The
// authentication level carries over to both.
std::unique_ptr<X509_STORE, StoreDeleter> store_of(const TrustAnchors& trust, const PathCheck& check) {
    std::unique_ptr<X509_STORE, StoreDeleter> store(X509_STORE_new());
    for (const auto& anchor : trust.certificates().anchors) X509_STORE_add_cert(store.get(), anchor.get());
    X509_VERIFY_PARAM* param = X509_STORE_get0_param(store.get());
    X509_VERIFY_PARAM_set_time(param, check.validation_time);
    if (!check.allow_weak) X509_VERIFY_PARAM_set_auth_level(param, STRONG_AUTH_LEVEL);
    return store;
}

// Builds the verdict of a failed check: the problem defaults to other, so that a failure never
// carries none. Success is a default PathVerdict instead.
PathVerdict verdict(SignatureStatus status, std::string reason, PathProblem problem = PathProblem::other) {
    return {status, std::move(reason), {}, problem};
}

// "an RSA key of 1024 bits".
std::string key_description(X509* cert) {
    EVP_PKEY* key = X509_get0_pubkey(cert);
    if (!key) return "a key that cannot be read";
    const int type = EVP_PKEY_get_base_id(key);
    // Other key types go unnamed, as in "a key of 456 bits".
    const std::string name = type == EVP_PKEY_RSA ? "an RSA" : type == EVP_PKEY_EC ? "an EC" : type == EVP_PKEY_DSA ? "a DSA" : "a";
    return name + " key of " + std::to_string(EVP_PKEY_get_bits(key)) + " bits";
}

// Maps an OpenSSL verification error to a verdict. Depth 0 is the certificate being checked, named
// by the wording; greater depths are issuers, named by their subject. `cert` is the one OpenSSL
// stopped at.
PathVerdict path_failure(int error, int depth, X509* cert, const PathWording& wording) {
    const std::string who = depth == 0 ? wording.subject : "the certificate '" + subject_of(cert) + "'";
    switch (error) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return verdict(SignatureStatus::expired_at_signing, who + " had expired at " + wording.moment,
                           PathProblem::out_of_validity);
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return verdict(SignatureStatus::indeterminate, who + " was not yet valid at " + wording.moment,
                           PathProblem::out_of_validity);
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
            // Names the checked certificate and not `who`: wherever the chain broke off, it is the
            // path from that certificate that is missing.
            return verdict(SignatureStatus::untrusted, "no path from " + wording.subject + " to a trust anchor");
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        case X509_V_ERR_CRL_SIGNATURE_FAILURE:
            return verdict(SignatureStatus::invalid, "the signature on " + who + " does not verify");
        case X509_V_ERR_EE_KEY_TOO_SMALL:
        case X509_V_ERR_CA_KEY_TOO_SMALL:
            return verdict(SignatureStatus::invalid, who + " has " + key_description(cert) + WEAK_KEY_ADVICE);
        case X509_V_ERR_CA_MD_TOO_WEAK:
            return verdict(SignatureStatus::invalid,
                           who + " is signed with " + OBJ_nid2ln(X509_get_signature_nid(cert)) +
                               ", refused as weak (SHA-1 and MD5; --allow-weak accepts them)");
        default:
            return verdict(SignatureStatus::indeterminate, "the certificate path does not hold: " +
                                                               std::string(X509_verify_cert_error_string(error)) +
                                                               " (" + who + ")");
    }
}

// An EC key below MIN_EC_BITS among the path's certificates.
std::optional<PathVerdict> weak_curve(STACK_OF(X509) * chain, const PathWording& wording) {
    // Starts at the checked certificate and includes the anchor. A 224-bit EC key is refused, a
    // 256-bit one passes.
    for (int i = 0; i < sk_X509_num(chain); ++i) {
        X509* cert = sk_X509_value(chain, i);
        EVP_PKEY* key = X509_get0_pubkey(cert);
        if (key && EVP_PKEY_get_base_id(key) == EVP_PKEY_EC && EVP_PKEY_get_bits(key) < MIN_EC_BITS) {
            const std::string who = i == 0 ? wording.subject : "the certificate '" + subject_of(cert) + "'";
            return verdict(SignatureStatus::invalid, who + " has " + key_description(cert) + WEAK_KEY_ADVICE);
        }
    }
    return std::nullopt;
}

// What the evidence says of one certificate, gathered over several responses or CRLs. With neither
// revoked nor status_known set, the status is missing or too old.
struct Revocation {
    bool revoked = false;
    std::time_t at = 0;
    bool status_known = false;  // a status that says good and is recent enough
    // The latest status that says good but was issued before the time asked for.
    std::optional<std::time_t> stale_since;

    // A good status issued at `issued`.
    void add_good(std::time_t issued, std::optional<std::time_t> status_from) {
        // With status_from = 1000, a status issued at 900 sets stale_since to 900, one at 950
        // moves it to 950, and one at 1000 makes the status known. Without status_from any good
        // status will do.
        if (!status_from || issued >= *status_from)
            status_known = true;
        else if (!stale_since || issued > *stale_since)
            stale_since = issued;
    }
    void merge(const Revocation& other) {
        // A revocation already held keeps its own time; stale_since ends up as the later of the
        // two.
        if (other.revoked && !revoked) {
            revoked = true;
            at = other.at;
        }
        status_known = status_known || other.status_known;
        if (other.stale_since && (!stale_since || *other.stale_since > *stale_since)) stale_since = other.stale_since;
    }
};

// What the embedded OCSP responses say of `cert`; only responses whose
// signature verifies against the anchors count.
Revocation ocsp_status(X509* cert, X509* issuer, const PathEvidence& evidence, X509_STORE* store,
                       STACK_OF(X509) * untrusted, std::optional<std::time_t> status_from) {
    Revocation found;
    for (const auto& response : evidence.ocsp_responses) {
        if (OCSP_response_status(response.get()) != OCSP_RESPONSE_STATUS_SUCCESSFUL) continue;
        std::unique_ptr<OCSP_BASICRESP, BasicDeleter> basic(OCSP_response_get1_basic(response.get()));
        if (!basic || OCSP_basic_verify(basic.get(), untrusted, store, 0) <= 0) {
            take_openssl_error();
            continue;
        }
        // A response identifies the certificate by hashes of its issuer's name and key, and the
        // lookup matches only under the same hash algorithm, so both are tried.
        for (const EVP_MD* md : {EVP_sha1(), EVP_sha256()}) {
            std::unique_ptr<OCSP_CERTID, CertIdDeleter> id(OCSP_cert_to_id(md, cert, issuer));
            int status = 0, reason = 0;
            ASN1_GENERALIZEDTIME *revoked_at = nullptr, *this_update = nullptr, *next_update = nullptr;
            if (!id || !OCSP_resp_find_status(basic.get(), id.get(), &status, &reason, &revoked_at, &this_update,
                                              &next_update))
                continue;
            // A revocation outranks good answers found before it and counts whatever its age, so
            // status_from plays no part.
            if (status == V_OCSP_CERTSTATUS_REVOKED) return {true, time_of(revoked_at), true, std::nullopt};
            if (status == V_OCSP_CERTSTATUS_GOOD && this_update) found.add_good(time_of(this_update), status_from);
        }
    }
    return found;
}

// What the embedded CRLs that `issuer` signed say of `cert`.
Revocation crl_status(X509* cert, X509* issuer, const PathEvidence& evidence, std::optional<std::time_t> status_from) {
    Revocation found;
    EVP_PKEY* issuer_key = X509_get0_pubkey(issuer);
    for (const auto& crl : evidence.crls) {
        if (X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_subject_name(issuer)) != 0) continue;
        // The CRL must be signed with the issuer's own key; a matching name alone proves nothing.
        if (!issuer_key || X509_CRL_verify(crl.get(), issuer_key) <= 0) {
            take_openssl_error();
            continue;
        }
        X509_REVOKED* entry = nullptr;
        // Only 1 means revoked: OpenSSL returns 2 for an entry with the reason removeFromCRL,
        // which goes on to count as good.
        if (X509_CRL_get0_by_cert(crl.get(), &entry, cert) == 1 && entry)
            return {true, time_of(X509_REVOKED_get0_revocationDate(entry)), true, std::nullopt};
        // A certificate the CRL does not list is good as of the CRL's issue.
        found.add_good(time_of(X509_CRL_get0_lastUpdate(crl.get())), status_from);
    }
    return found;
}

std::string no_status_reason(const std::string& who, const Revocation& status, const PathWording& wording) {
    std::string reason = "no revocation status at or after " + wording.status_moment + " for " + who;
    if (status.stale_since) reason += " (the latest embedded one was issued at " + utc_text(*status.stale_since) + ")";
    return reason;
}

}  // namespace

PathVerdict check_path(X509* cert, const TrustAnchors& trust, const PathEvidence& evidence, const PathCheck& check,
                       const PathWording& wording) {
    auto store = store_of(trust, check);
    // These may fill in the middle of a path but never end it; only the store's anchors do. The
    // context borrows both, so it is declared after them and destroyed first.
    Stack untrusted = stack_of(evidence.certificates);
    std::unique_ptr<X509_STORE_CTX, StoreContextDeleter> context(X509_STORE_CTX_new());
    if (!context || !X509_STORE_CTX_init(context.get(), store.get(), cert, untrusted.get()))
        return verdict(SignatureStatus::indeterminate, "the certificate path could not be checked: " +
                                                           take_openssl_error());
    X509_STORE_CTX_set_time(context.get(), 0, check.at);
    if (X509_verify_cert(context.get()) <= 0) {
        // Both are read from the context, which must also outlive the use of its current
        // certificate below.
        const int error = X509_STORE_CTX_get_error(context.get());
        const int depth = X509_STORE_CTX_get_error_depth(context.get());
        take_openssl_error();
        return path_failure(error, depth, X509_STORE_CTX_get_current_cert(context.get()), wording);
    }
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context.get());
    if (!check.allow_weak)
        if (auto weak = weak_curve(chain, wording)) return *weak;

    PathVerdict result;
    const uint32_t usage = X509_get_key_usage(cert);
    // UINT32_MAX means the certificate has no key usage extension, which restricts nothing. Only
    // the checked certificate is tested, not its issuers.
    if (usage != UINT32_MAX && !(usage & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)))
        return verdict(SignatureStatus::invalid, wording.subject + " is not meant for signatures (key usage)");

    // The first missing status, held back so that a revocation further up the path is reported in
    // preference to it.
    std::optional<PathVerdict> unknown_status;
    const int length = sk_X509_num(chain);
    // Stops before the anchor, which has no issuer in the chain to vouch for its status: a chain
    // of three checks two certificates, a chain of one checks none.
    for (int i = 0; i + 1 < length; ++i) {
        X509* subject = sk_X509_value(chain, i);
        X509* issuer = sk_X509_value(chain, i + 1);
        Revocation status = ocsp_status(subject, issuer, evidence, store.get(), untrusted.get(), check.status_from);
        if (!status.revoked) status.merge(crl_status(subject, issuer, evidence, check.status_from));
        const std::string who = i == 0 ? wording.subject : "the certificate '" + subject_of(subject) + "'";
        if (status.revoked) {
            const auto& claimed = check.claimed_signing_time;
            // With at = 1000 and no claimed time, a revocation at 1000 fails, while one at 1500
            // only leaves a note. With a claimed time of 1000, the one at 1500 fails too, and the
            // reason says that it came after the claim.
            if (claimed || status.at <= check.at)
                return verdict(SignatureStatus::revoked,
                               who + " was revoked at " + utc_text(status.at) +
                                   (claimed && status.at > *claimed
                                        ? " (after the claimed signing time, which nothing vouches for)"
                                        : ""));
            result.notes.push_back(who + " was revoked at " + utc_text(status.at) + ", after the signature");
        } else if (!status.status_known) {
            // Without status_from a missing status is only noted, and the verdict stays valid.
            if (!check.status_from)
                result.notes.push_back("no embedded revocation status for " + who);
            else if (!unknown_status)
                unknown_status = verdict(SignatureStatus::indeterminate, no_status_reason(who, status, wording));
        }
    }
    if (unknown_status) return *unknown_status;
    return result;
}

}  // namespace calyra::signature
