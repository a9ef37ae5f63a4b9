/*
 * Judges the XML signatures of a document and reports who signed, when, and whether that can be
 * relied on. verify_document parses the text, collects the Signature elements and hands them to
 * verify_one, which stops at the first failure. The references and algorithms are checked before
 * xmlsec runs, the time-stamps after it, and the signer's path last, because the time-stamps
 * settle the signing time and add certificates to the evidence that the path uses. Steps return a
 * Failure, which apply copies into the SignatureResult; fields filled earlier stay, so a failed
 * signature still shows what was learnt about it.
 */
#include "signature/verification.h"

#include <xmlsec/crypto.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/xmldsig.h>

#include <chrono>
#include <variant>

#include "calyra/iso_date.h"
#include "signature/algorithms.h"
#include "signature/certificate_path.h"
#include "signature/openssl_values.h"
#include "signature/time_stamp.h"
#include "signature/xades_properties.h"
#include "signature/xml_document.h"
#include "calyra/errors.h"

namespace calyra::signature {

namespace {

using IdMap = std::map<std::string, std::vector<xmlNode*>>;

// A verdict reached before or without the cryptography.
struct Failure {
    SignatureStatus status;
    std::string reason;
};

// One Reference of SignedInfo, resolved before the cryptography. The ordinal counts from 1 and is
// the position in the vector plus one; cryptographic_failure relies on that order to name the
// reference whose digest fails.
struct Reference {
    std::size_t ordinal = 0;
    std::string uri;
    xmlNode* target = nullptr;  // the element it names
    // Set when the enveloped-signature transform is listed, at whatever position among the
    // transforms.
    bool enveloped = false;
};

std::string reference_name(std::size_t ordinal, const std::string& uri) {
    return "reference " + std::to_string(ordinal) + " (URI \"" + uri + "\")";
}

// The element that names an algorithm of this role.
std::string_view element_of(AlgorithmRole role) {
    switch (role) {
        case AlgorithmRole::digest: return "DigestMethod";
        case AlgorithmRole::signature: return "SignatureMethod";
        case AlgorithmRole::canonicalisation: return "CanonicalizationMethod or Transform";
        default: return "Transform";
    }
}

// Returns nothing when the algorithm is acceptable for the role. Weakness is tested last, so
// allow_weak can lift only that refusal and never admits an algorithm of the wrong role.
std::optional<Failure> refused_algorithm(const Algorithm& found, AlgorithmRole role, const std::string& where,
                                         bool allow_weak) {
    if (found.name.empty())
        return Failure{SignatureStatus::invalid, where + " names no algorithm: its " + std::string(element_of(role)) +
                                                     " is missing or has no Algorithm attribute"};
    // Such a transform would also fail the role test below; testing it first gives the more
    // telling reason.
    if (found.role == AlgorithmRole::runs_code)
        return Failure{SignatureStatus::invalid, where + " uses a transform that runs code (" + found.name +
                                                     "), which is never run"};
    if (found.role != role)
        return Failure{SignatureStatus::invalid, where + " uses the unsupported algorithm " + found.name};
    if (found.weak && !allow_weak)
        return Failure{SignatureStatus::invalid, where + " uses " + found.name +
                                                     ", refused as weak (SHA-1 and MD5; --allow-weak accepts them)"};
    return std::nullopt;
}

// The element a same-document URI names, or why it names none.
std::variant<xmlNode*, Failure> reference_target(const std::string& uri, const std::string& name, xmlDoc* doc,
                                                 const IdMap& ids) {
    // An empty URI means the whole document, which is represented by its root element so that
    // coverage_failure can compare targets by pointer.
    if (uri.empty()) return xmlDocGetRootElement(doc);
    // This must come before the ID lookup, since an XPointer also starts with "#" and would
    // otherwise be searched for as an ID and reported as missing.
    if (uri.starts_with("#xpointer("))
        return Failure{SignatureStatus::invalid, name + " selects by an XPointer expression, which is not accepted"};
    if (!uri.starts_with("#"))
        return Failure{SignatureStatus::invalid, name + " points outside the document, which is never fetched"};
    const auto found = ids.find(uri.substr(1));
    if (found == ids.end())
        return Failure{SignatureStatus::invalid, name + " names an ID that no element carries"};
    // With two carriers, the element checked here and the one digested by xmlsec could differ, so
    // an ambiguous ID is refused and no carrier is picked.
    if (found->second.size() > 1) {
        // A few places tell enough; the reason stays short however many there are.
        std::string places;
        // With five carriers, the reason counts 5 but lists three paths followed by ", ...".
        for (std::size_t i = 0; i < found->second.size() && i < 3; ++i)
            places += (i ? ", " : "") + element_path(found->second[i]);
        if (found->second.size() > 3) places += ", ...";
        return Failure{SignatureStatus::invalid, name + " names an ID that " + std::to_string(found->second.size()) +
                                                     " elements carry (" + places +
                                                     "): a signed element was copied or moved"};
    }
    return found->second.front();
}

// A node counts as inside itself, and a null node is inside nothing.
bool inside(const xmlNode* node, const xmlNode* ancestor) {
    for (; node; node = node->parent)
        if (node == ancestor) return true;
    return false;
}

// Finds the nearest match strictly above the node, so a Signature asked for its enclosing
// Signature does not find itself. The node must not be null.
const xmlNode* enclosing(const xmlNode* node, const char* ns, const char* name) {
    for (node = node->parent; node; node = node->parent)
        if (is_element(node, ns, name)) return node;
    return nullptr;
}

// When failure is set, references holds only those read before it, so callers must test failure
// first.
struct SignedInfoReading {
    std::vector<Reference> references;
    std::optional<Failure> failure;
};

// Reads the algorithms and references in document order and ends at the first one refused.
// Algorithm names are written to the result before they are judged, so a refused one is still
// reported.
SignedInfoReading read_signed_info(const xmlNode* signature, xmlDoc* doc, const IdMap& ids, bool allow_weak,
                                   SignatureResult& result) {
    SignedInfoReading reading;
    auto fail = [&](SignatureStatus status, std::string reason) {
        reading.failure = Failure{status, std::move(reason)};
        return reading;
    };
    const xmlNode* signed_info = child_element(signature, DSIG_NS, "SignedInfo");
    if (!signed_info) return fail(SignatureStatus::invalid, "the signature has no SignedInfo");
    const Algorithm c14n = algorithm(attribute(child_element(signed_info, DSIG_NS, "CanonicalizationMethod"), "Algorithm"));
    // The comma expression stores the refusal in the reading and then returns that reading; the
    // same form is used below.
    if (auto refused = refused_algorithm(c14n, AlgorithmRole::canonicalisation, "SignedInfo", allow_weak))
        return reading.failure = refused, reading;
    const Algorithm method = algorithm(attribute(child_element(signed_info, DSIG_NS, "SignatureMethod"), "Algorithm"));
    result.signature_algorithm = method.name;
    if (auto refused = refused_algorithm(method, AlgorithmRole::signature, "the signature method", allow_weak))
        return reading.failure = refused, reading;

    for (xmlNode* node = signed_info->children; node; node = node->next) {
        if (!is_element(node, DSIG_NS, "Reference")) continue;
        // Tested before the next reference is read: exactly MAX_REFERENCES are accepted, and one
        // more fails the signature, so none is left out silently.
        if (reading.references.size() == MAX_REFERENCES)
            return fail(SignatureStatus::invalid, "the signature has more than " + std::to_string(MAX_REFERENCES) +
                                                      " references, more than are checked");
        Reference reference;
        reference.ordinal = reading.references.size() + 1;
        // Presence is asked apart from the value, because URI="" names the whole document while a
        // missing URI names nothing.
        const bool has_uri = xmlHasProp(node, BAD_CAST "URI");
        reference.uri = attribute(node, "URI");
        const std::string name = reference_name(reference.ordinal, reference.uri);
        if (!has_uri)
            return fail(SignatureStatus::invalid, "reference " + std::to_string(reference.ordinal) +
                                                      " has no URI, so it names nothing in the document");
        const Algorithm digest = algorithm(attribute(child_element(node, DSIG_NS, "DigestMethod"), "Algorithm"));
        result.digest_algorithms.emplace_back(digest.name);
        if (auto refused = refused_algorithm(digest, AlgorithmRole::digest, name, allow_weak))
            return reading.failure = refused, reading;
        // Starts at the first Transform and walks its siblings, skipping whitespace and other
        // nodes. A reference without Transforms skips the loop.
        for (xmlNode* transform = child_element(child_element(node, DSIG_NS, "Transforms"), DSIG_NS, "Transform");
             transform; transform = transform->next) {
            if (!is_element(transform, DSIG_NS, "Transform")) continue;
            const Algorithm step = algorithm(attribute(transform, "Algorithm"));
            // This transform has a role of its own and would fail the canonicalisation test below,
            // so it is recorded and passed over. Any other transform must be a canonicalisation:
            // one that filters or rewrites content could make the digest cover less than the
            // target element.
            if (step.role == AlgorithmRole::enveloped) {
                reference.enveloped = true;
                continue;
            }
            if (auto refused = refused_algorithm(step, AlgorithmRole::canonicalisation, name, allow_weak))
                return reading.failure = refused, reading;
        }
        auto target = reference_target(reference.uri, name, doc, ids);
        if (auto* failure = std::get_if<Failure>(&target)) return reading.failure = *failure, reading;
        reference.target = std::get<xmlNode*>(target);
        reading.references.push_back(reference);
    }
    // Without this test, a SignedInfo that names nothing would go on to the later steps although
    // it signs no content.
    if (reading.references.empty()) return fail(SignatureStatus::invalid, "the signature has no reference");
    return reading;
}

// Whether the references sign the certificate as a whole (or, for a
// counter-signature, the signature value it counter-signs).
std::optional<Failure> coverage_failure(const xmlNode* signature, const std::vector<Reference>& references,
                                        xmlDoc* doc, bool counter_signature) {
    const xmlNode* root = xmlDocGetRootElement(doc);
    const xmlNode* countersigned = nullptr;
    // The search starts above the counter-signature, so it finds the signature being
    // countersigned. For an ordinary signature, countersigned stays null and only a reference to
    // the root can satisfy the loop below.
    if (counter_signature)
        if (const xmlNode* outer = enclosing(signature, DSIG_NS, "Signature"))
            countersigned = child_element(outer, DSIG_NS, "SignatureValue");
    for (const auto& reference : references) {
        // One sufficient reference is enough, whatever the others name. The root contains this
        // signature, so without the enveloped transform the digest would include the signature's
        // own value; such a reference does not count as coverage.
        if (reference.target == root && reference.enveloped && inside(signature, root)) return std::nullopt;
        if (countersigned && reference.target == countersigned) return std::nullopt;
    }
    // Reached only when no reference was sufficient. The list shows what is signed instead, and
    // marks a root reference that lacks the transform, since its path alone would look like full
    // coverage.
    std::string signed_elements;
    for (const auto& reference : references)
        signed_elements += (signed_elements.empty() ? "" : ", ") + element_path(reference.target) +
                           (reference.target == root ? " (without the enveloped-signature transform)" : "");
    return Failure{SignatureStatus::invalid,
                   std::string(counter_signature ? "the counter-signature covers neither the certificate nor the "
                                                   "signature value it counter-signs"
                                                 : "the signature does not cover the certificate") +
                       ": it signs only " + signed_elements};
}

// Owns the certificates that signer_certificate returns bare pointers to, so it must outlive their
// use in verify_one.
struct Carried {
    std::vector<Certificate> key_info;  // in KeyInfo/X509Data
    PathEvidence evidence;
};

// Strict about KeyInfo certificates and lenient about the rest: an unreadable X509Certificate
// fails the signature, while an unreadable CRL, OCSP response or XAdES certificate value is
// skipped and the path is judged without it.
std::optional<Failure> read_carried(const xmlNode* signature, const XadesProperties& xades, Carried& carried) {
    const xmlNode* key_info = child_element(signature, DSIG_NS, "KeyInfo");
    for (xmlNode* data = key_info ? key_info->children : nullptr; data; data = data->next) {
        if (!is_element(data, DSIG_NS, "X509Data")) continue;
        for (xmlNode* item = data->children; item; item = item->next) {
            const bool is_cert = is_element(item, DSIG_NS, "X509Certificate");
            const bool is_crl = is_element(item, DSIG_NS, "X509CRL");
            if (!is_cert && !is_crl) continue;
            const auto der = base64_decode(text_of(item));
            if (is_cert) {
                Certificate cert = der ? certificate_from_der(*der) : nullptr;
                if (!cert)
                    return Failure{SignatureStatus::invalid, "KeyInfo holds a certificate that cannot be read"};
                carried.key_info.push_back(std::move(cert));
            } else if (Crl crl = der ? crl_from_der(*der) : nullptr) {
                carried.evidence.crls.push_back(std::move(crl));
            }
        }
    }
    // The KeyInfo certificates also serve as evidence for building the path. Both vectors own the
    // same X509 objects, so each gets a further reference; without it the two handles would free
    // one object twice.
    for (const auto& cert : carried.key_info) {
        X509_up_ref(cert.get());
        carried.evidence.certificates.emplace_back(cert.get());
    }
    for (const auto& text : xades.certificate_values)
        if (auto der = base64_decode(text))
            if (Certificate cert = certificate_from_der(*der)) carried.evidence.certificates.push_back(std::move(cert));
    for (const auto& text : xades.crl_values)
        if (auto der = base64_decode(text))
            if (Crl crl = crl_from_der(*der)) carried.evidence.crls.push_back(std::move(crl));
    for (const auto& text : xades.ocsp_values)
        if (auto der = base64_decode(text))
            if (OcspResponse response = ocsp_from_der(*der))
                carried.evidence.ocsp_responses.push_back(std::move(response));
    // Decodes that failed above can leave entries in OpenSSL's error queue. They are dropped here
    // so that a later step does not report them as its own.
    take_openssl_error();
    return std::nullopt;
}

// The pointer comparison leaves out the certificate itself, so a lone self-signed one counts as
// issuing no other. X509_check_issued compares names and key identifiers and does not verify a
// signature.
bool issues_another(X509* cert, const std::vector<Certificate>& certs) {
    for (const auto& other : certs)
        if (other.get() != cert && X509_check_issued(cert, other.get()) == X509_V_OK) return true;
    return false;
}

// The certificate that must verify the signature: the one the signed
// properties name by digest, else the end of the chain in KeyInfo.
std::variant<X509*, Failure> signer_certificate(const XadesProperties& xades, const Carried& carried,
                                                bool allow_weak) {
    // The named digests are tried in order and the first certificate that matches wins. A weak or
    // unknown digest method ends the search at once, while a value that is not base64 merely
    // matches nothing.
    if (!xades.signing_certificates.empty()) {
        for (const auto& named : xades.signing_certificates) {
            const Algorithm digest_method = algorithm(named.algorithm_uri);
            if (auto refused = refused_algorithm(digest_method, AlgorithmRole::digest,
                                                 "the signing certificate's digest", allow_weak))
                return *refused;
            const auto expected = base64_decode(named.value_base64);
            // KeyInfo is searched first, then the evidence, which also holds the XAdES certificate
            // values. A signer given only there is therefore still found.
            for (const auto* certs : {&carried.key_info, &carried.evidence.certificates})
                for (const auto& cert : *certs)
                    if (expected && digest(digest_method.name, der_of(cert.get())) == *expected) return cert.get();
        }
        return Failure{SignatureStatus::invalid, "the signing certificate the signed properties name (by digest) is "
                                                 "not the certificate the signature carries"};
    }
    if (xades.qualifying_properties)
        return Failure{SignatureStatus::indeterminate,
                       "the XAdES signature names no signing certificate (SigningCertificateV2 or "
                       "SigningCertificate), so only the unsigned KeyInfo would say who signed"};
    // Takes the first certificate that issued none of the others. With a root, an intermediate and
    // the signer's certificate in any order, the first two each issued another, so the signer's is
    // returned.
    for (const auto& cert : carried.key_info)
        if (!issues_another(cert.get(), carried.key_info)) return cert.get();
    return Failure{SignatureStatus::indeterminate,
                   "the signature carries no certificate (KeyInfo/X509Data), so its signer is unknown"};
}

// Destroying the context also destroys the signKey attached to it, so cryptographic_failure does
// not free that key itself.
struct DsigContextDeleter {
    void operator()(xmlSecDSigCtx* context) const { xmlSecDSigCtxDestroy(context); }
};

// Digests every reference and checks the signature value with the signer's
// public key, never with a key the document could choose otherwise.
std::optional<Failure> cryptographic_failure(xmlNode* signature, X509* signer,
                                             const std::vector<Reference>& references) {
    std::unique_ptr<xmlSecDSigCtx, DsigContextDeleter> context(xmlSecDSigCtxCreate(nullptr));
    if (!context) throw RuntimeError("out of memory while verifying a signature");
    // Repeats within xmlsec the limit that reference_target sets, so xmlsec itself does not follow
    // a URI that leads outside the document.
    context->enabledReferenceUris = xmlSecTransformUriTypeEmpty | xmlSecTransformUriTypeSameDocument;
    // References inside a Manifest were not examined by read_signed_info, so xmlsec is told not to
    // process them.
    context->flags |= XMLSEC_DSIG_FLAGS_IGNORE_MANIFESTS;
    // X509_get_pubkey returns a reference owned by this function. A successful adopt passes it to
    // key_data; after a failure it is still held here and must be freed, which is harmless when it
    // is null.
    EVP_PKEY* public_key = X509_get_pubkey(signer);
    xmlSecKeyDataPtr key_data = public_key ? xmlSecOpenSSLEvpKeyAdopt(public_key) : nullptr;
    if (!key_data) {
        EVP_PKEY_free(public_key);
        return Failure{SignatureStatus::indeterminate, "the signer's certificate holds a key that cannot be used"};
    }
    // With signKey set, xmlsec does not look for a key in KeyInfo.
    context->signKey = xmlSecKeyCreate();
    // The key takes over key_data only when the call succeeds, so the failure branch destroys it.
    // The key itself belongs to the context by then.
    if (!context->signKey || xmlSecKeySetValue(context->signKey, key_data) < 0) {
        xmlSecKeyDataDestroy(key_data);
        throw RuntimeError("out of memory while verifying a signature");
    }
    // The result is dropped: this clears an earlier message, so that the one read after a failure
    // belongs to this signature.
    take_xmlsec_message();
    // A negative return means that processing could not finish. A digest or signature that does
    // not match returns normally and shows only in the context's status, tested next.
    if (xmlSecDSigCtxVerify(context.get(), signature) < 0) {
        std::string message = take_xmlsec_message();
        take_openssl_error();
        return Failure{SignatureStatus::invalid,
                       "the signature cannot be verified" + (message.empty() ? "" : ": " + message)};
    }
    if (context->status == xmlSecDSigStatusSucceeded) return std::nullopt;
    // xmlsec lists its references in SignedInfo order, the same as ours, so index 1 here is
    // references[1], shown as reference 2. If no reference is at fault, the signature value itself
    // is what failed.
    const xmlSecSize count = xmlSecPtrListGetSize(&context->signedInfoReferences);
    for (xmlSecSize i = 0; i < count; ++i) {
        auto* reference = static_cast<xmlSecDSigReferenceCtxPtr>(xmlSecPtrListGetItem(&context->signedInfoReferences, i));
        if (reference && reference->status != xmlSecDSigStatusSucceeded && i < references.size())
            return Failure{SignatureStatus::invalid,
                           reference_name(references[i].ordinal, references[i].uri) +
                               ": the digest does not match, the signed content was changed"};
    }
    return Failure{SignatureStatus::invalid,
                   "the signature value does not match SignedInfo (changed, or made with another key)"};
}

// Checks the signature's time-stamps: the earliest time a verified one
// states becomes the signing time; one that is broken fails the signature.
std::optional<Failure> time_stamp_failure(const XadesProperties& xades, const TimeStampCheck& check,
                                          PathEvidence& evidence, std::optional<std::time_t>& signing_time,
                                          SignatureResult& result) {
    const auto& stamps = xades.signature_time_stamps;
    if (stamps.empty()) return std::nullopt;
    // Too many time-stamps leave the signature undecided before any is checked. Checking only the
    // first few could miss a broken one or an earlier time.
    if (stamps.size() > MAX_TIME_STAMPS)
        return Failure{SignatureStatus::indeterminate, "the signature has more than " +
                                                           std::to_string(MAX_TIME_STAMPS) +
                                                           " signature time-stamps, more than are checked"};
    std::optional<std::time_t> stamped;
    for (const xmlNode* stamp : stamps) {
        TimeStampVerdict verdict = check_time_stamp(stamp, check, evidence);
        if (verdict.outcome == TimeStampOutcome::broken) return Failure{SignatureStatus::invalid, verdict.reason};
        // Verified stamps of 10:00, 09:00 and 09:30 set stamped to 10:00, then 09:00, and the
        // third changes nothing.
        const bool earliest_verified =
            verdict.outcome == TimeStampOutcome::verified && (!stamped || *verdict.time < *stamped);
        // The time of an unverified stamp is shown only while nothing better is known: the first
        // one fills an empty result, and the first verified one replaces it, even with a later
        // time.
        if (verdict.time && (earliest_verified || (!stamped && !result.time_stamp))) {
            result.time_stamp = utc_text(*verdict.time);
            result.time_stamp_authority = verdict.authority;
        }
        if (earliest_verified) stamped = verdict.time;
        if (verdict.outcome == TimeStampOutcome::unused)
            result.notes.push_back("a signature time-stamp is not used: " + verdict.reason);
        for (const auto& note : verdict.notes) result.notes.push_back("time-stamp: " + note);
    }
    // With no verified stamp, signing_time keeps the claimed value, or stays empty, and the result
    // still marks it as claimed.
    if (!stamped) return std::nullopt;
    // A false claim is noted but does not fail the signature. With 12:05 claimed and 12:00
    // stamped, the note is added and 12:00 becomes the signing time.
    if (signing_time && *signing_time > *stamped)
        result.notes.push_back("the claimed signing time " + utc_text(*signing_time) +
                               " is later than the time-stamp, so the claim is false");
    signing_time = stamped;
    result.signing_time = utc_text(*stamped);
    result.signing_time_claimed = false;
    return std::nullopt;
}

// When the signature was made and the present time (or the one asked for)
// it is judged at.
struct Times {
    // Empty when the signature states no SigningTime and no time-stamp was verified.
    std::optional<std::time_t> signing;
    bool claimed = true;  // no verified time-stamp vouches for `signing`
    std::time_t validation = 0;
    std::string validation_moment;  // "the present time"
};

// The signer's path. A signing time a time-stamp proves is when the path
// must hold. A claimed one proves nothing: the path must hold at the
// validation time; one that held only at the claimed time is indeterminate.
// Either way, revocation status must be issued at or after the signing time.
PathVerdict signer_path(X509* signer, const VerifyOptions& options, const PathEvidence& evidence, const Times& times) {
    PathCheck check;
    check.validation_time = times.validation;
    check.allow_weak = options.allow_weak;
    // Without a signing time, revocation status is asked for as of the validation time, the only
    // moment known.
    check.status_from = times.signing.value_or(times.validation);
    // A proven time is checked once and its verdict is final, so a certificate that has expired
    // since then does not count against the signature.
    if (times.signing && !times.claimed) {
        check.at = *times.signing;
        return check_path(signer, *options.trust, evidence, check);
    }
    check.at = times.validation;
    check.claimed_signing_time = times.signing;
    const PathWording wording{"the signer's certificate", times.validation_moment,
                              times.signing ? "the signing time" : times.validation_moment};
    PathVerdict now = check_path(signer, *options.trust, evidence, check, wording);
    if (!times.signing) {
        now.notes.insert(now.notes.begin(),
                         "no signing time: the certificate path was checked at " + times.validation_moment);
        return now;
    }
    // Only a path that fails for being out of validity gets a second look at the claimed time. A
    // path that holds, or fails for another reason, is final.
    if (now.problem != PathProblem::out_of_validity) return now;
    check.at = *times.signing;
    PathVerdict then = check_path(signer, *options.trust, evidence, check);
    // If the path fails at the claimed time too, that verdict is the answer. If it holds, the
    // status is lowered: a certificate valid from 2020 to 2022, with 2021 claimed and judged in
    // 2024, ends as indeterminate, never as valid.
    if (then.status != SignatureStatus::valid) return then;
    then.status = SignatureStatus::indeterminate;
    then.reason = "expired — no proof of existence before expiry: " + now.reason +
                  "; only at the claimed signing time, which no time-stamp proves, did the path hold (--at " +
                  utc_text(*times.signing) + " judges it as of that time)";
    return then;
}

// Touches only status and reason, so the signer, times and notes gathered before the failure stay
// in the result.
void apply(SignatureResult& result, const Failure& failure) {
    result.status = failure.status;
    result.reason = failure.reason;
}

void verify_one(xmlNode* signature, xmlDoc* doc, const IdMap& ids, const VerifyOptions& options,
                SignatureResult& result) {
    const auto signed_info = read_signed_info(signature, doc, ids, options.allow_weak, result);
    if (signed_info.failure) return apply(result, *signed_info.failure);
    if (auto failure = coverage_failure(signature, signed_info.references, doc, result.counter_signature))
        return apply(result, *failure);

    const XadesProperties xades = read_xades(signature);
    // The signing time and the signer's digest are read from these properties, so a reference must
    // name that very element; otherwise they could be changed without breaking the signature.
    // Qualifying properties without SignedProperties fail here too, since covered stays false.
    if (xades.qualifying_properties) {
        bool covered = false;
        for (const auto& reference : signed_info.references)
            covered = covered || (xades.signed_properties && reference.target == xades.signed_properties);
        if (!covered)
            return apply(result, {SignatureStatus::invalid, "the XAdES SignedProperties of the signature are not "
                                                            "covered by it"});
    }
    std::optional<std::time_t> signing_time;
    if (xades.signing_time) {
        signing_time = instant_of(*xades.signing_time);
        if (!signing_time)
            return apply(result, {SignatureStatus::invalid,
                                  "the SigningTime '" + *xades.signing_time + "' is not a date and time"});
        result.signing_time = utc_text(*signing_time);
    }

    Carried carried;
    if (auto failure = read_carried(signature, xades, carried)) return apply(result, *failure);
    auto signer = signer_certificate(xades, carried, options.allow_weak);
    if (auto* failure = std::get_if<Failure>(&signer)) return apply(result, *failure);
    X509* signer_cert = std::get<X509*>(signer);
    result.signer = subject_of(signer_cert);

    // Run before the time-stamps and the path, which say something useful only about a signature
    // that matches its content and its signer's key.
    if (auto failure = cryptographic_failure(signature, signer_cert, signed_info.references))
        return apply(result, *failure);

    Times times;
    // The clock signing times are written by: time() may lag it by a tick,
    // which would put a signature made this instant in the future.
    times.validation =
        options.at.value_or(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
    times.validation_moment = options.at ? "the validation time" : "the present time";
    const TimeStampCheck stamp_check{child_element(signature, DSIG_NS, "SignatureValue"), options.trust,
                                     options.allow_weak, times.validation, times.validation_moment};
    // May replace signing_time with a proven one and adds the tokens' certificates to
    // carried.evidence, so it must run before Times is completed and before signer_path.
    if (auto failure = time_stamp_failure(xades, stamp_check, carried.evidence, signing_time, result))
        return apply(result, *failure);
    times.signing = signing_time;
    times.claimed = result.signing_time_claimed;
    // Concerns a claimed time only, since check_time_stamp does not use a stamp later than the
    // validation time. A claim equal to the validation time is accepted.
    if (times.claimed && signing_time && *signing_time > times.validation)
        return apply(result, {SignatureStatus::invalid, "signing time lies in the future: " +
                                                            utc_text(*signing_time) + " is after " +
                                                            times.validation_moment + " " +
                                                            utc_text(times.validation)});
    // Comes late so that a broken signature or time-stamp is reported as such even without
    // anchors, but must stay ahead of signer_path, which dereferences options.trust.
    if (!options.trust)
        return apply(result, {SignatureStatus::untrusted,
                              "the signature holds, but no trust anchors were given (--trust)"});
    const PathVerdict path = signer_path(signer_cert, options, carried.evidence, times);
    result.status = path.status;
    result.reason = path.reason;
    result.notes.insert(result.notes.end(), path.notes.begin(), path.notes.end());
}

// Adds a signature before descending into it, so the list is in document order and a
// counter-signature follows the signature that contains it. The recursion goes as deep as the
// elements are nested.
void collect_signatures(xmlNode* node, std::vector<xmlNode*>& into) {
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        if (is_element(node, DSIG_NS, "Signature")) into.push_back(node);
        collect_signatures(node->children, into);
    }
}

}  // namespace

std::optional<std::time_t> instant_of(std::string_view text, bool date_alone_allowed) {
    try {
        const IsoDateTime value = read_iso_date(text);
        // A date alone does not fix an instant, so it is refused unless the caller allows it.
        if (!value.time_of_day && !date_alone_allowed) return std::nullopt;
        // Fractions of a second are cut off. A date alone stands for its last second: 24 hours
        // less one second, so 2024-05-01 becomes 23:59:59 on that day.
        const auto time_of_day = value.time_of_day
                                     ? std::chrono::duration_cast<std::chrono::seconds>(*value.time_of_day)
                                     : std::chrono::seconds(std::chrono::hours(24)) - std::chrono::seconds(1);
        // The offset is subtracted to reach UTC: 12:00:00+02:00 becomes 10:00:00.
        auto instant = std::chrono::sys_days(value.date) + time_of_day;
        // A time without offset is taken as UTC, as XAdES writes it.
        if (value.utc_offset) instant -= *value.utc_offset;
        // In seconds: the clock's own nanoseconds reach only about 292 years from 1970.
        return static_cast<std::time_t>(instant.time_since_epoch().count());
    } catch (const ValueError&) {
        // Unreadable text gives an empty result and no exception, which verify_one turns into an
        // invalid verdict.
        return std::nullopt;
    }
}

std::string_view status_name(SignatureStatus status) {
    switch (status) {
        case SignatureStatus::valid: return "valid";
        case SignatureStatus::invalid: return "invalid";
        case SignatureStatus::untrusted: return "untrusted";
        case SignatureStatus::revoked: return "revoked";
        case SignatureStatus::expired_at_signing: return "expired at signing";
        case SignatureStatus::indeterminate: return "indeterminate";
    }
    // Reached only for a value outside the enumeration; it gets the name that asserts nothing
    // about the signature.
    return "indeterminate";
}

DocumentVerification verify_document(std::string_view text, const VerifyOptions& options) {
    Document doc = read_document(text);
    DocumentVerification verification;
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    verification.schema_version = attribute(root, "schemaVersion");
    verification.root_path = element_path(root);
    verification.root_line = static_cast<std::size_t>(xmlGetLineNo(root));
    std::vector<xmlNode*> signatures;
    collect_signatures(doc->children, signatures);
    // A document without signatures is no error: the root's details are returned with an empty
    // list.
    if (signatures.empty()) return verification;
    // Built once and shared by the signatures, since resolving references needs the IDs of the
    // whole document.
    const IdMap ids = elements_by_id(doc.get());
    std::vector<SignatureResult>& results = verification.signatures;
    for (xmlNode* signature : signatures) {
        // The reference stays valid only until the next emplace_back may move the vector's
        // elements, so it is not kept beyond this turn of the loop.
        SignatureResult& result = results.emplace_back();
        result.index = results.size();
        result.id = id_of(signature);
        result.path = element_path(signature);
        result.line = static_cast<std::size_t>(xmlGetLineNo(signature));
        // Must be set before verify_one, which passes it to coverage_failure to decide what the
        // signature has to cover.
        result.counter_signature = enclosing(signature, XADES_NS, "CounterSignature") != nullptr;
        // The result was already added, so signatures beyond the limit still appear with their
        // path and line, but undecided. This bounds the costly checks without hiding that more
        // signatures exist.
        if (results.size() > MAX_SIGNATURES)
            apply(result, {SignatureStatus::indeterminate, "the document carries more than " +
                                                               std::to_string(MAX_SIGNATURES) +
                                                               " signatures; the further ones are not checked"});
        else
            verify_one(signature, doc.get(), ids, options, result);
    }
    return verification;
}

std::vector<SignatureResult> verify_signatures(std::string_view text, const VerifyOptions& options) {
    return verify_document(text, options).signatures;
}

}  // namespace calyra::signature
