#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calyra/export.h"
#include "calyra/finding.h"

namespace calyra {

class TrustStore;

// Which checks run on a document.
struct CheckMode {
    bool schema = false;     // the XML schema of its release
    bool content = false;    // dates, D-SI units, table indices
    bool practice = false;   // the good-practice rules
    bool signature = false;  // its XML signatures (needs trust anchors)

    bool operator==(const CheckMode&) const = default;
};

// The mode a word names: "none", "schema", "content", "full" (schema and
// content), "practice", "all" (schema, content and practice), or several
// of "schema", "content", "practice" and "signature" joined by "+"
// ("schema+signature"). Absent for any other text.
CALYRA_API std::optional<CheckMode> check_mode_named(std::string_view word);

// What is checked, and against what.
struct CheckOptions {
    CheckMode mode{true, true, true, false};
    // The release to check every document against; empty for the one each
    // document names.
    std::string release;
    // The anchors signatures are verified against (mode.signature needs
    // them); the store must outlive the checks.
    const TrustStore* trust = nullptr;
    // Accept SHA-1 and MD5 digests and signatures, and signers'
    // certificates signed with them or with short keys.
    bool allow_weak = false;
    // How the caller's users give the release, for the finding of a
    // document that names none ("-v"); empty when they cannot.
    std::string release_setting = "the release option";
};

// Everything the checks found in one document.
struct CALYRA_API Report {
    std::string file;                    // as the caller named it
    std::optional<std::string> release;  // the release it was validated against
    // In document order, those about the whole file first. A finding of
    // kind error says why the file could not be checked, or not wholly.
    std::vector<Finding> findings;

    // Whether every check asked for could run (no finding of kind error).
    bool checked() const;
    // Whether no finding is of severity error (warnings and notes allowed).
    bool valid() const;
    std::size_t count(FindingKind kind) const;
    std::size_t count(Severity severity) const;
};

}  // namespace calyra
