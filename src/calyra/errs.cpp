#include "calyra/errs.h"

#include <utility>

#include "xml/one_line.h"

namespace calyra {
namespace {

// Every finding is one line: control characters of quoted document text
// (a value holding a line break, say) are shown escaped.
std::string element_line(const std::string& path, const std::string& reason) {
    return "[Element '" + xml::one_line(path) + "'] -> " + xml::one_line(reason);
}

// Drops every trailing character that is one of "value " so that a reason
// ending in "... value" reads on after the value the line already shows.
std::string trim_value_word(std::string reason) {
    while (!reason.empty() && std::string_view("value ").find(reason.back()) != std::string_view::npos)
        reason.pop_back();
    return reason;
}

std::string schema_line(const std::string& path, const std::string& reason, const std::string& field) {
    if (reason.starts_with("attribute") || field.empty()) return element_line(path, reason);
    return element_line(path, "value '" + field + "' " + trim_value_word(reason));
}

}  // namespace

DccSchemaValidationError::DccSchemaValidationError(std::string path, std::string reason,
                                                   std::optional<std::string> field_value,
                                                   std::optional<xml::TextPosition> position)
    : ValueError(schema_line(path, reason, field_value.value_or(""))),
      path_(std::move(path)),
      reason_(std::move(reason)),
      field_(std::move(field_value).value_or("")),
      position_(position) {}

DccContentValidationError::DccContentValidationError(std::string path, std::string reason,
                                                     std::optional<xml::TextPosition> position)
    : ValueError(element_line(path, reason)),
      path_(std::move(path)),
      reason_(std::move(reason)),
      position_(position) {}

}  // namespace calyra
