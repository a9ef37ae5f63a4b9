#pragma once

// Small certificates to sign, and text edits on signed ones.

#include <chrono>
#include <string>

#include "signature/signing.h"
#include "test_pki.h"

namespace calyra::testing {

// Schema validity does not matter to the signature code: a small
// certificate-shaped document is enough.
inline constexpr const char* SMALL_DCC = R"(<?xml version="1.0" encoding="UTF-8"?>
<dcc:digitalCalibrationCertificate xmlns:dcc="https://ptb.de/dcc" schemaVersion="3.3.0" id="root-1">
  <dcc:administrativeData><dcc:item>Electronic balance</dcc:item></dcc:administrativeData>
  <dcc:measurementResults>
    <dcc:result id="value-1"><dcc:value>12.5</dcc:value></dcc:result>
  </dcc:measurementResults>
</dcc:digitalCalibrationCertificate>
)";

inline signature::SigningCredentials credentials_of(const PkiCertificate& who, const PkiCertificate* chain) {
    return {who.key.pem(), who.pem(), chain ? chain->pem() : "", std::nullopt};
}

inline std::string signed_by(const PkiCertificate& who, const std::string& document = SMALL_DCC,
                             std::chrono::system_clock::time_point when = std::chrono::system_clock::now()) {
    return signature::sign_document(document, credentials_of(who, &TestPki::shared().intermediate), when);
}

// `text` with the first `from` replaced by `to`; fails the test when `from` is missing.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("fixture lacks: " + from);
    return text.replace(at, from.size(), to);
}

// The text between the first `start` and the following `end`, both included.
inline std::string between(const std::string& text, const std::string& start, const std::string& end) {
    const auto from = text.find(start);
    const auto to = text.find(end, from);
    if (from == std::string::npos || to == std::string::npos) throw std::runtime_error("fixture lacks: " + start);
    return text.substr(from, to + end.size() - from);
}

// Unsigned XAdES properties (validation data) added to a signed document;
// they are not signed, so the signature stays as it was.
inline std::string with_unsigned_properties(const std::string& signed_text, const std::string& properties) {
    return replaced(signed_text, "</xades:QualifyingProperties>",
                    "<xades:UnsignedProperties><xades:UnsignedSignatureProperties>" + properties +
                        "</xades:UnsignedSignatureProperties></xades:UnsignedProperties></xades:QualifyingProperties>");
}

inline std::string ocsp_values(const std::string& der) {
    return "<xades:RevocationValues><xades:OCSPValues><xades:EncapsulatedOCSPValue>" + base64(der) +
           "</xades:EncapsulatedOCSPValue></xades:OCSPValues></xades:RevocationValues>";
}

inline std::string crl_values(const std::string& der) {
    return "<xades:RevocationValues><xades:CRLValues><xades:EncapsulatedCRLValue>" + base64(der) +
           "</xades:EncapsulatedCRLValue></xades:CRLValues></xades:RevocationValues>";
}

}  // namespace calyra::testing
