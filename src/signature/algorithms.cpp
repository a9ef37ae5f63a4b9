/*
 * Turns the algorithm URI a signature names into a role, a short name and a weak flag, by
 * searching one compile-time table from top to bottom. A URI outside the table is not an error: it
 * comes back with the role unknown and itself as the name, so the caller decides what to do and
 * can still report it. The lookup keeps no state, and its result owns its strings.
 */
#include "signature/algorithms.h"

#include <array>

namespace calyra::signature {

namespace {

// A row of the table. The views point at string literals, which live as long as the program; weak
// comes last so that only rows that set it need to spell it out.
struct KnownAlgorithm {
    std::string_view uri;
    AlgorithmRole role;
    std::string_view name;
    bool weak = false;
};

using enum AlgorithmRole;

// The size is deduced, so a row can be added without touching a count. Each URI should stand once,
// as the first match wins.
constexpr std::array KNOWN = {
    KnownAlgorithm{"http://www.w3.org/2001/04/xmldsig-more#sha224", digest, "sha224"},
    KnownAlgorithm{"http://www.w3.org/2001/04/xmlenc#sha256", digest, "sha256"},
    KnownAlgorithm{"http://www.w3.org/2001/04/xmldsig-more#sha384", digest, "sha384"},
    KnownAlgorithm{"http://www.w3.org/2001/04/xmlenc#sha512", digest, "sha512"},
    KnownAlgorithm{"http://www.w3.org/2000/09/xmldsig#sha1", digest, "sha1", true},
    KnownAlgorithm{"http://www.w3.org/2001/04/xmldsig-more#md5", digest, "md5", true},
    KnownAlgorithm{"http://www.w3.org/2001/04/xmldsig-more#rsa-sha224", signature, "rsa-sha224"},
    KnownAlgorithm{"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", signature, "rsa-sha256"},
    KnownAlgorithm{"http://www.w3.org/2001/04/xmldsig-more#rsa-sha384", signature, "rsa-sha384"},
    KnownAlgorithm{"http://www.w3.org/2001/04/xmldsig-more#rsa-sha512", signature, "rsa-sha512"},
    KnownAlgorithm{"http://www.w3.org/2000/09/xmldsig#rsa-sha1", signature, "rsa-sha1", true},
    KnownAlgorithm{"http://www.w3.org/2001/04/xmldsig-more#rsa-md5", signature, "rsa-md5", true},
    KnownAlgorithm{"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha224", signature, "ecdsa-sha224"},
    KnownAlgorithm{"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256", signature, "ecdsa-sha256"},
    KnownAlgorithm{"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha384", signature, "ecdsa-sha384"},
    KnownAlgorithm{"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha512", signature, "ecdsa-sha512"},
    KnownAlgorithm{"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha1", signature, "ecdsa-sha1", true},
    KnownAlgorithm{"http://www.w3.org/2000/09/xmldsig#dsa-sha1", signature, "dsa-sha1", true},
    KnownAlgorithm{"http://www.w3.org/TR/2001/REC-xml-c14n-20010315", canonicalisation, "c14n"},
    KnownAlgorithm{"http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments", canonicalisation, "c14n-with-comments"},
    KnownAlgorithm{"http://www.w3.org/2006/12/xml-c14n11", canonicalisation, "c14n11"},
    KnownAlgorithm{"http://www.w3.org/2006/12/xml-c14n11#WithComments", canonicalisation, "c14n11-with-comments"},
    KnownAlgorithm{"http://www.w3.org/2001/10/xml-exc-c14n#", canonicalisation, "exc-c14n"},
    KnownAlgorithm{"http://www.w3.org/2001/10/xml-exc-c14n#WithComments", canonicalisation, "exc-c14n-with-comments"},
    KnownAlgorithm{"http://www.w3.org/2000/09/xmldsig#enveloped-signature", enveloped, "enveloped-signature"},
    KnownAlgorithm{"http://www.w3.org/TR/1999/REC-xslt-19991116", runs_code, "XSLT"},
    KnownAlgorithm{"http://www.w3.org/TR/1999/REC-xpath-19991116", runs_code, "XPath"},
    KnownAlgorithm{"http://www.w3.org/2002/06/xmldsig-filter2", runs_code, "XPath Filter 2.0"},
    KnownAlgorithm{"http://www.w3.org/2001/04/xmldsig-more/xptr", runs_code, "XPointer"},
};

}  // namespace

Algorithm algorithm(std::string_view uri) {
    // The comparison is exact, fragment and case included: a canonicalisation URI with
    // "#WithComments" is a row of its own, and "...xmldsig#rsa-sha1" gives {signature, "rsa-sha1",
    // true}.
    for (const auto& known : KNOWN)
        if (known.uri == uri) return {known.role, std::string(known.name), known.weak};
    // Here weak = false only means that nothing is known; callers must look at the role first.
    return {unknown, std::string(uri), false};
}

}  // namespace calyra::signature
