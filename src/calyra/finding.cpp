/*
 * Gives the fixed lower-case words for a finding's kind and severity, from which text lines, JSON
 * output and the kinds' rule identifiers are made.
 */
#include "calyra/finding.h"

namespace calyra {

std::string_view kind_name(FindingKind kind) {
    switch (kind) {
        case FindingKind::schema: return "schema";
        case FindingKind::content: return "content";
        case FindingKind::practice: return "practice";
        case FindingKind::signature: return "signature";
        case FindingKind::error: return "error";
    }
    // Reached only when kind holds a number that is none of the enumerators above.
    return "error";
}

std::string_view severity_name(Severity severity) {
    switch (severity) {
        case Severity::error: return "error";
        case Severity::warning: return "warning";
        case Severity::note: return "note";
    }
    return "error";
}

}  // namespace calyra
