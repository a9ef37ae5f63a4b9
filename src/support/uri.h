#pragma once

#include <optional>
#include <string>
#include <string_view>

// Schema locations as RFC 3986 reads them: references resolved against the
// address of the document that holds them, the way XML Schema resolves a
// schemaLocation. Local file paths, which programs are given as often as
// URIs, are resolved like file: URIs but stay paths.
namespace calyra::uri {

// A URI reference split into its five parts (RFC 3986, section 3 and
// appendix B). Absent parts differ from empty ones: "x:?" has an empty query.
struct Reference {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// Splits any text into the parts of a URI reference; never fails.
Reference parse(std::string_view text);

// The text of a reference, put together again (section 5.3).
std::string recompose(const Reference& reference);

// The path with its "." and ".." segments applied (section 5.2.4).
std::string remove_dot_segments(std::string_view path);

// The target of `reference` read from the document at the absolute URI
// `base` (section 5.2.2, strict: a reference with a scheme stands alone).
std::string resolve(std::string_view reference, std::string_view base);

// Whether the text has a scheme (e.g. "https:", "file:"), and so is no
// local path.
bool has_scheme(std::string_view text);

// Whether a location is an http or https address; the scheme is compared
// without regard to case, as schemes are.
bool is_web_address(std::string_view location);

// Where a location named inside the document at `base` leads. A base with
// a scheme is a URI and the location is resolved against it as above; a
// base without one is a local file path (or empty: the working folder), and
// a relative location then names a file beside it, as a path.
std::string resolve_location(std::string_view location, std::string_view base);

// The local file a location names: a text without a scheme is a path
// already; a file: URI (no host, or "localhost") gives its path, its
// percent-escapes decoded. Absent for anything else.
std::optional<std::string> local_file(std::string_view location);

}  // namespace calyra::uri
