#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calyra/finding.h"
#include "render/embedded_files.h"

namespace calyra::render {

// The state of one signature of the certificate, as the program that
// verified it reports it; the page shows these texts as they are.
struct SignatureState {
    std::string status;        // e.g. "valid", "invalid: the digest does not match"
    std::string signer;        // e.g. the subject of the signing certificate
    std::string signing_time;  // e.g. "2026-08-01T10:00:00Z"
    bool valid = false;        // shown as a good or a bad state
};

// What the caller knows about the certificate beyond its text.
struct PageOptions {
    // The language texts are shown in; "" for the certificate's first
    // mandatory language. Texts fall back to the others it uses, in order.
    std::string language;
    // The findings of the checks that ran, with what was checked ("schema
    // and content rules"); absent when nothing was checked.
    struct Validation {
        std::string checked;
        std::vector<Finding> findings;
    };
    std::optional<Validation> validation;
    // The state of each signature; empty when none was verified.
    std::vector<SignatureState> signatures;
    // The name of the certificate's file, shown at the foot of the page.
    std::string source_name;
    // Why the signatures were not verified (the verifier could not read the
    // text); shown beside them when `signatures` is empty.
    std::string signatures_not_verified_because;
};

// A certificate as one page, and the files it carries.
struct RenderedPage {
    std::string html;
    std::vector<EmbeddedFile> files;
};

// Renders the certificate `xml_text` as one self-contained HTML page: inline
// style and SVG, no script, no reference to anything outside it, readable
// on a phone and in print. Every text of the certificate reaches the page
// escaped. Time, memory and the page's size grow linearly with the text.
// Throws ValueError for text that is not well-formed XML (the reader's
// message, naming line and column) or whose root element is not a
// certificate.
RenderedPage render_certificate(std::string_view xml_text, const PageOptions& options);

}  // namespace calyra::render
