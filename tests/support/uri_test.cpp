/*
 * Checks the splitting of URIs into parts, their recomposition, the resolution of relative
 * references, and the decision whether a location is a web address or a local file. resolve is
 * held to the standard's examples, while resolve_location also has to cope with bases that are
 * plain paths or empty. The tables hold location, base and expected target, so a new rule is
 * usually just a new row.
 */
#include "support/uri.h"

#include <gtest/gtest.h>

#include <string>

namespace calyra::uri {
namespace {

// A reference and what it must resolve to against RFC_BASE, which all rows share.
struct Resolution {
    const char* reference;
    const char* target;
};

// RFC 3986, section 5.4: every normal and abnormal example against its base.
constexpr const char* RFC_BASE = "http://a/b/c/d;p?q";
// The base path up to its last slash is /b/c/, and the reference is appended to it. "../../../g"
// thus starts as /b/c/../../../g; two steps up reach the root, the third has nothing left to
// remove, and /g remains. Dot segments count in the path alone, so those after "?" or "#" stay as
// written. "http:g" has a scheme of its own and is taken as complete, even though the base has the
// same scheme.
constexpr Resolution RFC_EXAMPLES[] = {
    {"g:h", "g:h"},
    {"g", "http://a/b/c/g"},
    {"./g", "http://a/b/c/g"},
    {"g/", "http://a/b/c/g/"},
    {"/g", "http://a/g"},
    {"//g", "http://g"},
    {"?y", "http://a/b/c/d;p?y"},
    {"g?y", "http://a/b/c/g?y"},
    {"#s", "http://a/b/c/d;p?q#s"},
    {"g#s", "http://a/b/c/g#s"},
    {"g?y#s", "http://a/b/c/g?y#s"},
    {";x", "http://a/b/c/;x"},
    {"g;x", "http://a/b/c/g;x"},
    {"g;x?y#s", "http://a/b/c/g;x?y#s"},
    {"", "http://a/b/c/d;p?q"},
    {".", "http://a/b/c/"},
    {"./", "http://a/b/c/"},
    {"..", "http://a/b/"},
    {"../", "http://a/b/"},
    {"../g", "http://a/b/g"},
    {"../..", "http://a/"},
    {"../../", "http://a/"},
    {"../../g", "http://a/g"},
    {"../../../g", "http://a/g"},
    {"../../../../g", "http://a/g"},
    {"/./g", "http://a/g"},
    {"/../g", "http://a/g"},
    {"g.", "http://a/b/c/g."},
    {".g", "http://a/b/c/.g"},
    {"g..", "http://a/b/c/g.."},
    {"..g", "http://a/b/c/..g"},
    {"./../g", "http://a/b/g"},
    {"./g/.", "http://a/b/c/g/"},
    {"g/./h", "http://a/b/c/g/h"},
    {"g/../h", "http://a/b/c/h"},
    {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
    {"g;x=1/../y", "http://a/b/c/y"},
    {"g?y/./x", "http://a/b/c/g?y/./x"},
    {"g?y/../x", "http://a/b/c/g?y/../x"},
    {"g#s/./x", "http://a/b/c/g#s/./x"},
    {"g#s/../x", "http://a/b/c/g#s/../x"},
    {"http:g", "http:g"},
};

TEST(UriResolution, FollowsTheStandardsExamples) {
    for (const auto& [reference, target] : RFC_EXAMPLES)
        EXPECT_EQ(resolve(reference, RFC_BASE), target) << "reference '" << reference << "'";
}

// One schema location, the document it stands in, and the result. The base changes from row to row
// and may be a URI, a local path or empty.
struct Location {
    const char* location;
    const char* base;
    const char* target;
};

// Schema locations as schemas write them, read from web schemas, file: URIs
// and local paths.
constexpr Location LOCATIONS[] = {
    {"qudt/quantitykind.xsd", "https://www.ptb.de/si/v2.2.1/SI_Format.xsd",
     "https://www.ptb.de/si/v2.2.1/qudt/quantitykind.xsd"},
    {"/s/s.xsd", "https://example.org/a/b/main.xsd", "https://example.org/s/s.xsd"},
    {"../si/SI_Format.xsd", "https://example.org/dcc/v3/dcc.xsd", "https://example.org/dcc/si/SI_Format.xsd"},
    {"//other.org/x.xsd", "https://example.org/a.xsd", "https://other.org/x.xsd"},
    {"https://ptb.de/si/v2.1.0/SI_Format.xsd", "/local/dcc.xsd", "https://ptb.de/si/v2.1.0/SI_Format.xsd"},
    {"SI_Format.xsd", "/local/schemas/dcc.xsd", "/local/schemas/SI_Format.xsd"},
    {"../si/./SI_Format.xsd", "/local/schemas/dcc.xsd", "/local/si/SI_Format.xsd"},
    {"/elsewhere/x.xsd", "/local/dcc.xsd", "/elsewhere/x.xsd"},
    {"x.xsd", "", "x.xsd"},
    {"si.xsd", "file:///local/dcc.xsd", "file:///local/si.xsd"},
    {"file:///etc/x.xsd", "https://example.org/a.xsd", "file:///etc/x.xsd"},
};

TEST(UriResolution, ResolvesSchemaLocationsAgainstTheirDocument) {
    // Local paths follow the same steps as URIs: "../si/./SI_Format.xsd" in /local/schemas/dcc.xsd
    // drops the file name, goes up from schemas and skips the single dot, giving
    // /local/si/SI_Format.xsd. With an empty base the location comes back as it is.
    for (const auto& [location, base, target] : LOCATIONS)
        EXPECT_EQ(resolve_location(location, base), target) << "'" << location << "' in '" << base << "'";
}

TEST(UriResolution, SplitsAndRecomposesEveryPart) {
    // The authority stays in one piece: user, host and port are not split further.
    const Reference parts = parse("https://user@host:8080/p/a.xsd?q=1#f");
    EXPECT_EQ(parts.scheme, "https");
    EXPECT_EQ(parts.authority, "user@host:8080");
    EXPECT_EQ(parts.path, "/p/a.xsd");
    EXPECT_EQ(parts.query, "q=1");
    EXPECT_EQ(parts.fragment, "f");
    // "x:?" and "#" have a query or fragment that is present but empty. parse must keep that apart
    // from an absent one, or recompose would lose the mark and "#" would come back as an empty
    // text.
    for (const char* text : {"https://user@host:8080/p/a.xsd?q=1#f", "x:?", "//h", "a/b", "", "#", "file:///a%20b"})
        EXPECT_EQ(recompose(parse(text)), text);
    // A colon after a slash, or a first character that is no letter, starts no scheme.
    EXPECT_FALSE(parse("./a:b").scheme);
    EXPECT_FALSE(parse("1a:b").scheme);
}

TEST(UriKinds, TellWebAddressesAndLocalFiles) {
    // What a location must be taken for. Both answers can be negative, as for ftp: such a location
    // is neither fetched from the web nor opened as a file.
    struct Case {
        const char* location;
        bool web;
        std::optional<std::string> file;
    };
    // The scheme is compared without regard to case and must be whole, so "httpx" is no web
    // address and "http-schemas/dcc.xsd", having no colon, is a local path. A file URI may name no
    // host or localhost, but no other host. Percent escapes are decoded, "%20" to a space, while
    // the incomplete "%2" is kept as text.
    const Case cases[] = {
        {"https://ptb.de/dcc/v3.1.1/dcc.xsd", true, std::nullopt},
        {"HTTP://PTB.DE/dcc.xsd", true, std::nullopt},
        {"hTTps://ptb.de/dcc.xsd", true, std::nullopt},
        {"httpx://ptb.de/dcc.xsd", false, std::nullopt},
        {"http-schemas/dcc.xsd", false, "http-schemas/dcc.xsd"},
        {"ftp://ptb.de/dcc.xsd", false, std::nullopt},
        {"/local/dcc.xsd", false, "/local/dcc.xsd"},
        {"file:///local/my%20schemas/dcc.xsd", false, "/local/my schemas/dcc.xsd"},
        {"FILE://localhost/local/dcc.xsd", false, "/local/dcc.xsd"},
        {"file://otherhost/local/dcc.xsd", false, std::nullopt},
        {"file:relative.xsd", false, "relative.xsd"},
        {"file:/a%2", false, "/a%2"},
    };
    for (const auto& [location, web, file] : cases) {
        EXPECT_EQ(is_web_address(location), web) << location;
        EXPECT_EQ(local_file(location), file) << location;
    }
}

}  // namespace
}  // namespace calyra::uri
