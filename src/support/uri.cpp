/*
 * Splits, resolves and rebuilds URI references, and maps document locations to web addresses or
 * local files. parse cuts a text into parts, resolve combines the parts of a reference and its
 * base, and recompose joins the result. resolve_location sits on top and chooses between URI rules
 * and plain path rules by whether either text has a scheme. The same scheme_length decides this
 * everywhere, so parse and has_scheme cannot disagree.
 */
#include "support/uri.h"

#include <cctype>
#include <filesystem>

namespace calyra::uri {

namespace {

// The length of the scheme at the start of `text` (ALPHA *( ALPHA / DIGIT /
// "+" / "-" / "." ) followed by ":"), or 0 when there is none.
std::size_t scheme_length(std::string_view text) {
    // The cast matters: the cctype functions are undefined for negative char values, which bytes
    // above 0x7F can be.
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The colon is not counted: "file:x" gives 4, and parse removes one character more.
        if (c == ':') return i;
        // A slash before the colon ends the scan, so "a/b:c" is a path without a scheme.
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Section 5.2.3: the reference's path appended to the base path's folder.
std::string merge(const Reference& base, const std::string& path) {
    // Without the added slash the path would run into the host: "g" becomes "/g".
    if (base.authority && base.path.empty()) return "/" + path;
    const auto slash = base.path.rfind('/');
    // Keeps the base up to its last slash: "/a/b.xsd" with "c.xsd" gives "/a/c.xsd".
    return slash == std::string::npos ? path : base.path.substr(0, slash + 1) + path;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Each escape is decoded once, so "%2541" becomes "%41" and not "A". A percent sign without two
// hex digits after it is kept as it stands.
std::string percent_decoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

}  // namespace

// The order of the cuts matters. The fragment goes first because it may contain "?": "a#b?c" has
// the fragment "b?c" and no query. With query and fragment gone, only a slash can end the
// authority.
Reference parse(std::string_view text) {
    Reference parts;
    if (const std::size_t length = scheme_length(text)) {
        parts.scheme = std::string(text.substr(0, length));
        text.remove_prefix(length + 1);
    }
    if (const auto hash = text.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    if (const auto question = text.find('?'); question != std::string_view::npos) {
        parts.query = std::string(text.substr(question + 1));
        text = text.substr(0, question);
    }
    if (text.starts_with("//")) {
        const auto end = text.find('/', 2);
        // For "//h/p" the slash is at 3, so the authority is "h" and the path keeps its slash as
        // "/p".
        parts.authority = std::string(text.substr(2, end == std::string_view::npos ? text.npos : end - 2));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end);
    }
    parts.path = std::string(text);
    return parts;
}

// Tests whether a part is present, not whether it has text, so an empty query still gets its "?"
// back.
std::string recompose(const Reference& reference) {
    std::string text;
    if (reference.scheme) text += *reference.scheme + ":";
    if (reference.authority) text += "//" + *reference.authority;
    text += reference.path;
    if (reference.query) text += "?" + *reference.query;
    if (reference.fragment) text += "#" + *reference.fragment;
    return text;
}

// Moves segments from input to output, where ".." takes the last one back. "/a/b/../c" builds
// "/a/b", drops "/b" on reaching "/../", then adds "/c" to give "/a/c".
std::string remove_dot_segments(std::string_view input) {
    std::string output;
    auto drop_last_segment = [&output] {
        const auto slash = output.rfind('/');
        // With no slash left the output is emptied, so surplus ".." segments stop at the root.
        output.erase(slash == std::string::npos ? 0 : slash);
    };
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            // Removes two of the three characters; the remaining slash begins the next segment.
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../")) {
            input.remove_prefix(3);
            drop_last_segment();
        } else if (input == "/..") {
            input = "/";
            drop_last_segment();
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // A leading slash belongs to its segment, so the search starts behind it. At least one
            // character is therefore moved each round, which ends the loop.
            const auto end = input.find('/', input.starts_with('/') ? 1 : 0);
            const std::size_t length = end == std::string_view::npos ? input.size() : end;
            output += input.substr(0, length);
            input.remove_prefix(length);
        }
    }
    return output;
}

std::string resolve(std::string_view reference_text, std::string_view base_text) {
    const Reference reference = parse(reference_text);
    const Reference base = parse(base_text);
    Reference target;
    if (reference.scheme) {
        target = reference;
        target.path = remove_dot_segments(reference.path);
        return recompose(target);
    }
    target.scheme = base.scheme;
    // The fragment comes from the reference alone; the base's is never inherited.
    target.fragment = reference.fragment;
    if (reference.authority) {
        target.authority = reference.authority;
        target.path = remove_dot_segments(reference.path);
        target.query = reference.query;
        return recompose(target);
    }
    target.authority = base.authority;
    // An empty path means the base document itself: its path is taken unchanged, and its query too
    // unless the reference brings one.
    if (reference.path.empty()) {
        target.path = base.path;
        target.query = reference.query ? reference.query : base.query;
    } else {
        // For base path "/a/b" and reference "../c", merge gives "/a/../c", which reduces to "/c".
        target.path = remove_dot_segments(reference.path.starts_with('/') ? reference.path
                                                                          : merge(base, reference.path));
        target.query = reference.query;
    }
    return recompose(target);
}

bool has_scheme(std::string_view text) { return scheme_length(text) > 0; }

bool is_web_address(std::string_view location) {
    const std::size_t length = scheme_length(location);
    // Without a scheme the length is 0, and the empty view equals neither name.
    const std::string_view scheme = location.substr(0, length);
    return equal_ignoring_case(scheme, "http") || equal_ignoring_case(scheme, "https");
}

std::string resolve_location(std::string_view location, std::string_view base) {
    // A location with its own scheme ignores the base in resolve, so a local base path does no
    // harm there.
    if (has_scheme(base) || has_scheme(location)) return resolve(location, base);
    namespace fs = std::filesystem;
    const fs::path path(location);
    if (path.is_absolute() || base.empty()) return path.lexically_normal().string();
    // The base names a file, so its folder is used: "dir/a.xml" with "../s.xsd" gives "s.xsd".
    // Normalizing works on the text alone and does not follow symbolic links.
    return (fs::path(base).parent_path() / path).lexically_normal().string();
}

std::optional<std::string> local_file(std::string_view location) {
    if (!has_scheme(location)) return std::string(location);
    const Reference parts = parse(location);
    // The scheme is present here because has_scheme has just found one.
    if (!equal_ignoring_case(*parts.scheme, "file")) return std::nullopt;
    if (parts.authority && !parts.authority->empty() && !equal_ignoring_case(*parts.authority, "localhost"))
        return std::nullopt;
    if (parts.path.empty()) return std::nullopt;
    // Decoding comes after the split, so "%23" becomes a "#" in the file name instead of starting
    // a fragment. A query or fragment is dropped.
    return percent_decoded(parts.path);
}

}  // namespace calyra::uri
