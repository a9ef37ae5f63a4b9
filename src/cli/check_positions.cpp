/*
 * Brings the positions carried by schema issues, content findings and failure messages into one
 * form, with zeros where none is known.
 */
#include "cli/check_positions.h"

#include <charconv>

namespace calyra::cli {

namespace {

// The decimal number at the start of `text`, which is then moved past it.
std::size_t take_number(std::string_view& text) {
    std::size_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // No digits or a number too large gives 0 and leaves the text where it was.
    if (error != std::errc()) return 0;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return number;
}

Position from(const std::optional<xml::TextPosition>& position) {
    return position ? Position{position->line, position->column} : Position{};
}

}  // namespace

Position position_of(const xsd::ValidationIssue& issue) { return from(issue.position); }

Position position_of(const DccContentValidationError& finding) { return from(finding.position()); }

Position position_in_message(std::string_view message) {
    for (auto at = message.find("line "); at != std::string_view::npos; at = message.find("line ", at + 1)) {
        std::string_view rest = message.substr(at + 5);
        std::size_t line = take_number(rest);
        if (line == 0 || !rest.starts_with(", column ")) continue;
        rest.remove_prefix(9);
        return {line, take_number(rest)};
    }
    return {};
}

}  // namespace calyra::cli
