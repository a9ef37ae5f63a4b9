#pragma once

// The XAdES properties a signature carries in its ds:Object.

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <vector>

namespace calyra::signature {

struct CertificateDigest {
    std::string algorithm_uri;
    std::string value_base64;
};

struct XadesProperties {
    xmlNode* qualifying_properties = nullptr;  // absent: not a XAdES signature
    xmlNode* signed_properties = nullptr;
    std::optional<std::string> signing_time;  // as written
    // From SigningCertificateV2, else SigningCertificate.
    std::vector<CertificateDigest> signing_certificates;
    bool has_signature_time_stamp = false;
    // Base64 texts of the unsigned validation data.
    std::vector<std::string> certificate_values;
    std::vector<std::string> crl_values;
    std::vector<std::string> ocsp_values;
};

// The properties of the QualifyingProperties among the signature's own
// ds:Object children (never of another signature's).
XadesProperties read_xades(const xmlNode* signature);

}  // namespace calyra::signature
