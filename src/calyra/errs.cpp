/*
 * Turns one schema or content error into a Finding and into an error object whose what() is that
 * finding's one-line message. Constructors and finding() methods both build through
 * element_finding, so message and finding come from the same fields. schema_finding goes straight
 * from a processor issue to a Finding without formatting a message.
 */
#include "calyra/errs.h"

#include <utility>

#include "calyra/finding_format.h"

namespace calyra {
namespace {

// The rule is the kind's own name. Without a position, line and column keep the defaults Finding
// gives them.
Finding element_finding(FindingKind kind, const std::string& path, const std::string& reason,
                        const std::optional<std::string>& value, const std::optional<xml::TextPosition>& position) {
    Finding finding;
    finding.kind = kind;
    finding.severity = Severity::error;
    finding.rule = std::string(kind_name(kind));
    finding.path = path;
    finding.reason = reason;
    if (position) {
        finding.line = position->line;
        finding.column = position->column;
    }
    finding.value = value;
    return finding;
}

}  // namespace

// The base is initialized before the members, so the message is formatted before the arguments are
// moved from.
DccSchemaValidationError::DccSchemaValidationError(std::string path, std::string reason,
                                                   std::optional<std::string> field_value,
                                                   std::optional<xml::TextPosition> position)
    : ValueError(one_line_message(element_finding(FindingKind::schema, path, reason, field_value, position))),
      path_(std::move(path)),
      reason_(std::move(reason)),
      field_(std::move(field_value).value_or("")),
      position_(position) {}

DccContentValidationError::DccContentValidationError(std::string path, std::string reason,
                                                     std::optional<xml::TextPosition> position)
    : ValueError(one_line_message(element_finding(FindingKind::content, path, reason, std::nullopt, position))),
      path_(std::move(path)),
      reason_(std::move(reason)),
      position_(position) {}

// field_ is plain text, so a value that was absent comes back as an empty one; shows_value skips
// both, which keeps the message the same.
Finding DccSchemaValidationError::finding() const {
    return element_finding(FindingKind::schema, path_, reason_, field_, position_);
}

Finding DccContentValidationError::finding() const {
    return element_finding(FindingKind::content, path_, reason_, std::nullopt, position_);
}

Finding schema_finding(const xsd::ValidationIssue& issue) {
    return element_finding(FindingKind::schema, issue.path, issue.reason, issue.value, issue.position);
}

}  // namespace calyra
