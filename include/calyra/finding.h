#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "calyra/export.h"

namespace calyra {

// What a finding is about: a rule of the release's XML schema, a content
// rule (dates, units, table indices), a good-practice rule, a signature, or
// a file that could not be checked at all.
enum class FindingKind { schema, content, practice, signature, error };

// How much a finding weighs. Schema, content, signature findings and files
// that could not be checked are errors; good-practice rules choose their own.
enum class Severity { error, warning, note };

// "schema", "content", "practice", "signature" or "error".
CALYRA_API std::string_view kind_name(FindingKind kind);

// "error", "warning" or "note".
CALYRA_API std::string_view severity_name(Severity severity);

// One finding, as plain data: every output form (the one-line message,
// dcc-check's text, JSON Lines and SARIF, the service's JSON, the rendered
// page) is made from these fields and never read back out of text.
struct Finding {
    FindingKind kind = FindingKind::error;
    Severity severity = Severity::error;
    // A stable identifier: the kind's name for schema, content, signature and
    // error findings; the rule's own identifier (e.g. "DCC-DATES") for
    // good-practice rules.
    std::string rule;
    std::string path;    // element path "/dcc:a/dcc:b[2]"; empty when the finding names no element
    std::string reason;  // without the rule identifier and without the value below
    // The start tag of the element the finding names; 1-based, 0 when the
    // finding has no place in the file.
    std::size_t line = 0;
    std::size_t column = 0;
    // Fields added later go at the end, so that positional initialisers
    // of the fields above stay valid.
    // The file the finding is in, as the caller named it; empty for a text
    // that came from no file.
    std::string file;
    // The offending text of a schema finding about a value; the one-line
    // form shows it ("value '2x' is not a valid ...").
    std::optional<std::string> value;
};

// A finding from its main fields; file and value stay empty.
inline Finding make_finding(FindingKind kind, Severity severity, std::string rule, std::string path,
                            std::string reason, std::size_t line = 0, std::size_t column = 0) {
    Finding finding;
    finding.kind = kind;
    finding.severity = severity;
    finding.rule = std::move(rule);
    finding.path = std::move(path);
    finding.reason = std::move(reason);
    finding.line = line;
    finding.column = column;
    return finding;
}

// A finding that says why a file could not be checked, or not wholly.
inline Finding error_finding(std::string reason) {
    return make_finding(FindingKind::error, Severity::error, "error", "", std::move(reason));
}

// Whether `a` comes before `b` in document order: by line, then column;
// findings without a place (about the whole file) come first.
inline bool precedes(const Finding& a, const Finding& b) {
    if (a.line != b.line) return a.line < b.line;
    return a.column < b.column;
}

}  // namespace calyra
