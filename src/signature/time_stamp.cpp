/*
 * Checks a signature time-stamp in steps and reports it as verified, unused or broken. The token
 * is decoded first, then its imprint is compared with the canonicalised signature value, then its
 * stated time, its signer and its own signature are checked, and last the signer's certificate
 * path. Malformed tokens, refused imprints and failing signatures are broken; a token that cannot
 * be relied on for other reasons, such as an unknown or untrusted authority, is unused.
 * Certificates carried by the token are added to the caller's PathEvidence, which the later steps
 * search.
 */
#include "signature/time_stamp.h"

#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509v3.h>
#include <xmlsec/nodeset.h>
#include <xmlsec/transforms.h>

#include <memory>

#include "signature/algorithms.h"
#include "signature/xml_document.h"
#include "calyra/errors.h"

namespace calyra::signature {

namespace {

struct Pkcs7Deleter {
    void operator()(PKCS7* token) const { PKCS7_free(token); }
};
struct TstInfoDeleter {
    void operator()(TS_TST_INFO* info) const { TS_TST_INFO_free(info); }
};
struct VerifyContextDeleter {
    void operator()(TS_VERIFY_CTX* context) const { TS_VERIFY_CTX_free(context); }
};
struct StackDeleter {
    // Frees the stack alone and not the certificates in it, so it suits only stacks that borrow
    // their entries.
    void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};
struct TransformContextDeleter {
    void operator()(xmlSecTransformCtx* context) const { xmlSecTransformCtxDestroy(context); }
};
struct NodeSetDeleter {
    void operator()(xmlSecNodeSet* nodes) const { xmlSecNodeSetDestroy(nodes); }
};
using VerifyContext = std::unique_ptr<TS_VERIFY_CTX, VerifyContextDeleter>;

// For verdicts reached before the token's time is accepted for reporting: time, authority and
// notes stay empty.
TimeStampVerdict unused(std::string reason) { return {TimeStampOutcome::unused, std::move(reason), {}, {}, {}}; }
TimeStampVerdict broken(std::string reason) { return {TimeStampOutcome::broken, std::move(reason), {}, {}, {}}; }

// The element and everything in it, canonicalised by xmlsec as `method`
// (a ds:CanonicalizationMethod, with its parameters such as an exclusive
// prefix list) says, else by inclusive C14N; absent when xmlsec cannot.
std::optional<std::string> canonical_form(const xmlNode* element, const xmlNode* method) {
    if (!element) return std::nullopt;
    std::unique_ptr<xmlSecTransformCtx, TransformContextDeleter> context(xmlSecTransformCtxCreate());
    if (!context) throw RuntimeError("out of memory while checking a time-stamp");
    const xmlSecTransformPtr transform =
        method ? xmlSecTransformCtxNodeRead(context.get(), const_cast<xmlNode*>(method), xmlSecTransformUsageC14NMethod)
               : xmlSecTransformCtxCreateAndAppend(context.get(), xmlSecTransformInclC14NId);
    auto* node = const_cast<xmlNode*>(element);
    // The set holds the element itself with all its descendants, comments included; whether
    // comments reach the output is up to the canonicalisation method.
    std::unique_ptr<xmlSecNodeSet, NodeSetDeleter> nodes(xmlSecNodeSetGetChildren(node->doc, node, 1, 0));
    if (!transform || !nodes || xmlSecTransformCtxXmlExecute(context.get(), nodes.get()) < 0 || !context->result) {
        take_xmlsec_message();
        return std::nullopt;
    }
    // The result buffer belongs to the transform context, so the bytes are copied out before the
    // context goes.
    return std::string(reinterpret_cast<const char*>(xmlSecBufferGetData(context->result)),
                       xmlSecBufferGetSize(context->result));
}

STACK_OF(X509) * new_stack_of(const std::vector<Certificate>& certs) {
    STACK_OF(X509)* stack = sk_X509_new_null();
    for (const auto& cert : certs) {
        // The verify context that receives this stack frees the certificates along with it, so
        // each entry needs a reference of its own. Without it, the certificates in PathEvidence
        // would be freed too early.
        X509_up_ref(cert.get());
        sk_X509_push(stack, cert.get());
    }
    return stack;
}

VerifyContext verify_context(int flags) {
    VerifyContext context(TS_VERIFY_CTX_new());
    if (!context) throw RuntimeError("out of memory while checking a time-stamp");
    TS_VERIFY_CTX_set_flags(context.get(), flags);
    return context;
}

// Whether the token's message imprint is the digest of `data`.
bool imprint_matches(PKCS7* token, const std::string& data) {
    // With this flag alone, OpenSSL hashes the data with the algorithm the token names and
    // compares the result with the imprint; the token's signature is not looked at.
    VerifyContext context = verify_context(TS_VFY_DATA);
    // The BIO reads `data` in place, so the string must outlive the context, which takes over the
    // BIO.
    TS_VERIFY_CTX_set_data(context.get(), BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
    const bool matches = TS_RESP_verify_token(context.get(), token) == 1;
    take_openssl_error();
    return matches;
}

// Whether the token's signature verifies with the authority's certificate
// (and its signing-certificate attribute names it); trust is checked apart.
bool signature_holds(PKCS7* token, X509* authority, const PathEvidence& evidence) {
    VerifyContext context = verify_context(TS_VFY_SIGNATURE);
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, authority);
    // The store holds the authority's certificate alone. PARTIAL_CHAIN lets it end the chain
    // although it need not be self-signed, and NO_CHECK_TIME leaves its dates to check_path. The
    // context takes over the store.
    X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_NO_CHECK_TIME);
    TS_VERIFY_CTX_set_store(context.get(), store);
    TS_VERIFY_CTX_set_certs(context.get(), new_stack_of(evidence.certificates));
    const bool holds = TS_RESP_verify_token(context.get(), token) == 1;
    take_openssl_error();
    return holds;
}

// The certificate that signed the token, from the token or the document.
X509* authority_of(PKCS7* token, const PathEvidence& evidence) {
    // The stack only lends the certificates.
    std::unique_ptr<STACK_OF(X509), StackDeleter> known(sk_X509_new_null());
    for (const auto& cert : evidence.certificates) sk_X509_push(known.get(), cert.get());
    std::unique_ptr<STACK_OF(X509), StackDeleter> signers(PKCS7_get0_signers(token, known.get(), 0));
    take_openssl_error();
    // Just one signer is accepted. A failed lookup gives a null stack, whose count is -1, and so
    // ends in null as well. The pointer is borrowed from the token or the evidence and must not be
    // freed.
    return sk_X509_num(signers.get()) == 1 ? sk_X509_value(signers.get(), 0) : nullptr;
}

void take_token_certificates(PKCS7* token, PathEvidence& evidence) {
    // Reading d.sign relies on the token being signed data, which the successful extraction of its
    // TSTInfo has shown. A token without certificates has a null stack, and the loop does not run.
    STACK_OF(X509)* carried = token->d.sign->cert;
    for (int i = 0; i < sk_X509_num(carried); ++i) {
        X509* cert = sk_X509_value(carried, i);
        // The evidence outlives the token, so it needs its own reference to each certificate.
        X509_up_ref(cert);
        evidence.certificates.emplace_back(cert);
    }
}

// Returns nothing when the imprint is in order. The algorithm checks come first, so a weak digest
// or an unsupported canonicalisation is named as such and not reported as a mismatch.
std::optional<TimeStampVerdict> imprint_failure(TS_TST_INFO* info, PKCS7* token, const xmlNode* time_stamp,
                                                const TimeStampCheck& check) {
    const int digest_nid = OBJ_obj2nid(TS_MSG_IMPRINT_get_algo(TS_TST_INFO_get_msg_imprint(info))->algorithm);
    if ((digest_nid == NID_sha1 || digest_nid == NID_md5) && !check.allow_weak)
        return broken("the signature time-stamp's imprint uses " + std::string(OBJ_nid2sn(digest_nid)) +
                      ", refused as weak (SHA-1 and MD5; --allow-weak accepts them)");
    const xmlNode* method = child_element(time_stamp, DSIG_NS, "CanonicalizationMethod");
    if (method && algorithm(attribute(method, "Algorithm")).role != AlgorithmRole::canonicalisation)
        return broken("the signature time-stamp uses the unsupported canonicalisation " +
                      algorithm(attribute(method, "Algorithm")).name);
    // Without a CanonicalizationMethod, `method` is null and canonical_form falls back to
    // inclusive C14N.
    const auto covered = canonical_form(check.signature_value, method);
    if (!covered) return broken("the signature value cannot be canonicalised as the signature time-stamp says");
    if (!imprint_matches(token, *covered))
        return broken("the signature time-stamp is over another value: its imprint is not the digest of the "
                      "signature value");
    return std::nullopt;
}

}  // namespace

TimeStampVerdict check_time_stamp(const xmlNode* time_stamp, const TimeStampCheck& check, PathEvidence& evidence) {
    const xmlNode* encapsulated = child_element(time_stamp, XADES_NS, "EncapsulatedTimeStamp");
    if (!encapsulated) {
        if (child_element(time_stamp, XADES_NS, "XMLTimeStamp"))
            return unused("the signature time-stamp is an XML time-stamp, which is not read");
        return broken("the signature time-stamp holds no EncapsulatedTimeStamp");
    }
    const auto der = base64_decode(text_of(encapsulated));
    // Text that is not Base64, bytes that are not PKCS#7 and PKCS#7 without time-stamp content
    // each leave the next pointer null, so one test of `info` covers all three.
    const auto* start = der ? reinterpret_cast<const unsigned char*>(der->data()) : nullptr;
    std::unique_ptr<PKCS7, Pkcs7Deleter> token(der ? d2i_PKCS7(nullptr, &start, static_cast<long>(der->size()))
                                                   : nullptr);
    std::unique_ptr<TS_TST_INFO, TstInfoDeleter> info(token ? PKCS7_to_TS_TST_INFO(token.get()) : nullptr);
    take_openssl_error();
    if (!info) return broken("the signature time-stamp is not an RFC 3161 time-stamp token");
    if (auto failure = imprint_failure(info.get(), token.get(), time_stamp, check)) return *failure;

    TimeStampVerdict verdict;
    verdict.time = time_of(TS_TST_INFO_get_time(info.get()));
    // Verdicts from here on keep what has been learned so far: the time at once, and the
    // authority's name as soon as it is known.
    auto concluded = [&verdict](TimeStampOutcome outcome, std::string reason) {
        verdict.outcome = outcome;
        verdict.reason = std::move(reason);
        return verdict;
    };
    // A time equal to the validation time is accepted; only a later one is set aside.
    if (*verdict.time > check.validation_time)
        return concluded(TimeStampOutcome::unused, "it states a time after " + check.validation_moment);
    // Must come before authority_of, which searches the evidence for the signer. The certificates
    // stay there for the caller even if the time-stamp ends up unused.
    take_token_certificates(token.get(), evidence);
    X509* authority = authority_of(token.get(), evidence);
    if (!authority)
        return concluded(TimeStampOutcome::unused, "the certificate of its time-stamping authority is neither in the "
                                                  "time-stamp nor in the document");
    verdict.authority = subject_of(authority);
    if (X509_check_purpose(authority, X509_PURPOSE_TIMESTAMP_SIGN, 0) != 1)
        return concluded(TimeStampOutcome::unused, "its signer '" + verdict.authority +
                                                      "' is not a time-stamping authority (extended key usage "
                                                      "timeStamping, critical)");
    if (!signature_holds(token.get(), authority, evidence))
        return concluded(TimeStampOutcome::broken, "the signature time-stamp's own signature does not verify");
    // Tested after the token's own signature, so a broken time-stamp is reported as broken even
    // when no trust anchors were given.
    if (!check.trust)
        return concluded(TimeStampOutcome::unused, "no trust anchors were given, so its authority is not checked");
    PathCheck path_check;
    // The authority's path is judged at the validation time and not at the time the token states,
    // which nothing has proved yet.
    path_check.at = check.validation_time;
    path_check.validation_time = check.validation_time;
    path_check.allow_weak = check.allow_weak;
    const PathVerdict path = check_path(authority, *check.trust, evidence, path_check,
                                        {"the time-stamping authority's certificate", check.validation_moment});
    if (path.status != SignatureStatus::valid) return concluded(TimeStampOutcome::unused, path.reason);
    verdict.outcome = TimeStampOutcome::verified;
    verdict.notes = path.notes;
    return verdict;
}

}  // namespace calyra::signature
