#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "calyra/check.h"
#include "calyra/document.h"
#include "calyra/export.h"

namespace calyra {

class Checker;
class TrustStore;

struct RenderOptions {
    // The language of the texts; empty for the certificate's first
    // mandatory language.
    std::string language;
    // The checks whose findings the page shows; none when absent. The
    // checker runs them (mode.signature is not used: the page shows every
    // signature's state anyway).
    std::optional<CheckMode> checks;
    Checker* checker = nullptr;  // needed with `checks`
    // Anchors the signatures' states are judged against; without them a
    // signature is at best untrusted.
    const TrustStore* trust = nullptr;
    // The name shown at the foot of the page; may be empty.
    std::string source_name;
};

// A file the certificate carries: its name and type as the certificate
// states them, and its content decoded (absent when that is not base64).
struct CarriedFile {
    std::string file_name;
    std::string mime_type;
    std::optional<std::string> content;
};

struct Page {
    std::string html;
    std::vector<CarriedFile> files;
    // The findings shown on it; empty when none were asked for.
    std::vector<Finding> findings;
};

// The certificate as one self-contained HTML page (no script, nothing from
// elsewhere). Throws ValueError for a text that is not well-formed.
CALYRA_API Page render_page(const Document& document, const RenderOptions& options = {});

// What became of one file written out by extract_files.
struct ExtractedFile {
    std::string source_name;             // as the certificate names it
    std::filesystem::path path;          // where it was written (or would have been)
    std::optional<std::string> failure;  // why it was not written
};

// Writes every file with a content into `folder` (created when missing)
// under a name made safe, each whole or not at all; nothing is written
// outside `folder`, and only a regular file is ever replaced.
CALYRA_API std::vector<ExtractedFile> extract_files(const std::vector<CarriedFile>& files,
                                                    const std::filesystem::path& folder);

}  // namespace calyra
