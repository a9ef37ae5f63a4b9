/*
 * Gives finding kinds their names, builds a finding's message and counts findings by kind.
 */
#include "cli/check_report.h"

#include <algorithm>

namespace calyra::cli {

std::string_view kind_name(FindingKind kind) {
    switch (kind) {
        case FindingKind::schema: return "schema";
        case FindingKind::content: return "content";
        case FindingKind::error: return "error";
    }
    // Reached only by a value outside the enumeration, where the function would otherwise end
    // without a result.
    return "error";
}

std::string CheckFinding::message() const {
    if (kind == FindingKind::error) return reason;
    return "[Element '" + path + "'] -> " + reason;
}

std::size_t FileReport::count(FindingKind kind) const {
    return static_cast<std::size_t>(
        std::count_if(findings.begin(), findings.end(), [&](const CheckFinding& f) { return f.kind == kind; }));
}

}  // namespace calyra::cli
