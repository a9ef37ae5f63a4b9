#pragma once

// The XAdES signature time-stamps of a signature: RFC 3161 tokens over its
// canonicalised ds:SignatureValue, vouching that the signature existed at
// the time they state.

#include <libxml/tree.h>

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "signature/certificate_path.h"

namespace calyra::signature {

// Every time-stamp costs a canonicalisation and a signature check.
inline constexpr std::size_t MAX_TIME_STAMPS = 8;

enum class TimeStampOutcome {
    verified,  // its authority is trusted: its time is the signing time
    unused,    // it cannot vouch for anything (untrusted authority, no anchors, unread form)
    broken,    // it is not over this signature, or its own signature fails
};

struct TimeStampVerdict {
    TimeStampOutcome outcome = TimeStampOutcome::unused;
    std::string reason;               // why it is unused or broken
    std::optional<std::time_t> time;  // the time it states, when it could be read
    std::string authority;            // subject of the authority's certificate, when found
    std::vector<std::string> notes;   // what its authority's path leaves unchecked
};

struct TimeStampCheck {
    const xmlNode* signature_value = nullptr;  // the ds:SignatureValue it must cover
    const TrustAnchors* trust = nullptr;       // without anchors no time-stamp is verified
    bool allow_weak = false;                   // accept SHA-1 and MD5 imprints and weak certificates
    std::time_t validation_time = 0;           // its authority's path is judged at this time
    std::string validation_moment = "the present time";  // how reasons name that time
};

// Checks one xades:SignatureTimeStamp. Its authority's path is checked at
// the validation time against the anchors, with the revocation data of
// `evidence`; a time-stamp stating a later time is not used; the certificates the token carries are added to `evidence`.
TimeStampVerdict check_time_stamp(const xmlNode* time_stamp, const TimeStampCheck& check, PathEvidence& evidence);

}  // namespace calyra::signature
