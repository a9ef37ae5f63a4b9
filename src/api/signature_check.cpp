/*
 * Wraps the signature verifier as a text check for the pipeline. Findings that have a line but no
 * column get the column of their signature's start tag, looked up in the text.
 */
#include "api/signature_check.h"

#include <algorithm>
#include <string_view>

#include "calyra/errors.h"
#include "signature/findings.h"

namespace calyra {

namespace {

// The 1-based column, in characters, of the first start tag on `line` whose
// local name is that of the path's last step; 0 when there is none.
std::size_t start_tag_column(const std::string& text, std::size_t line, const std::string& path) {
    // For "/a/ds:Signature[2]" this leaves "Signature[2]", and the next line cuts it to
    // "Signature".
    std::string name = path.substr(path.find_last_of("/:") + 1);
    name = name.substr(0, name.find('['));
    std::size_t start = 0;
    // Skips line - 1 line breaks, so start ends at the line's first byte; a text with fewer lines
    // gives 0.
    for (std::size_t i = 1; i < line; ++i) {
        start = text.find('\n', start);
        if (start == std::string::npos) return 0;
        ++start;
    }
    const std::size_t end = std::min(text.find('\n', start), text.size());
    for (std::size_t at = text.find('<', start); at < end; at = text.find('<', at + 1)) {
        // An end tag gives an empty name here, since the search stops at its slash, so it does not
        // match.
        const std::size_t name_end = std::min(text.find_first_of(" \t\r\n/>", at), text.size());
        const std::string_view tag(text.data() + at + 1, name_end - at - 1);
        const std::size_t colon = tag.find(':');
        if (tag.substr(colon == std::string_view::npos ? 0 : colon + 1) != name) continue;
        // Columns count characters: UTF-8 continuation bytes do not start one.
        return 1 + static_cast<std::size_t>(std::count_if(text.begin() + static_cast<std::ptrdiff_t>(start),
                                                           text.begin() + static_cast<std::ptrdiff_t>(at),
                                                           [](unsigned char c) { return (c & 0xC0) != 0x80; }));
    }
    return 0;
}

}  // namespace

TextCheck signature_check(const TrustStore& trust, bool allow_weak) {
    // The returned function keeps only this pointer, so the trust store must outlive it.
    const signature::TrustAnchors* anchors = &trust.anchors();
    return [anchors, allow_weak](const std::string& text) {
        try {
            std::vector<Finding> findings = signature::signature_findings(text, {anchors, allow_weak});
            for (auto& finding : findings)
                if (finding.column == 0 && finding.line > 0)
                    finding.column = start_tag_column(text, finding.line, finding.path);
            return findings;
        } catch (const Error& failure) {
            // Turned into a finding so that a failure reaches the report as a result and does not
            // escape into the worker's thread.
            return std::vector<Finding>{error_finding(failure.what())};
        }
    };
}

}  // namespace calyra
