#pragma once

// The algorithms a signature may name, by their URIs.

#include <string>
#include <string_view>

namespace calyra::signature {

enum class AlgorithmRole {
    digest,
    signature,
    canonicalisation,
    enveloped,  // the enveloped-signature transform
    runs_code,  // XSLT, XPath, XPath Filter 2.0, XPointer: programs the document brings along
    unknown,
};

struct Algorithm {
    AlgorithmRole role = AlgorithmRole::unknown;
    std::string name;  // short name: "sha256", "rsa-sha256", "exc-c14n"; the URI itself when unknown
    bool weak = false;      // built on SHA-1 or MD5
};

Algorithm algorithm(std::string_view uri);

}  // namespace calyra::signature
