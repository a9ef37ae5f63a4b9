#pragma once

// Every text and JSON form of a finding, made from its fields in one place.
// Each form keeps a finding on one line: control characters of a reason, a
// path or a file name never reach the output as they are.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "calyra/finding.h"

namespace calyra {

// `text` safe to print on one line: control characters escaped as in
// messages (\n, \r, \t, \u001b, C1 controls and the Unicode line and
// paragraph separators as \u0085, \u2028, ...); bytes that are not part of
// UTF-8 text (a file name in another encoding) as \xHH. Valid text without
// control characters stays as it is.
std::string printable(std::string_view text);

// The reason as the message shows it after "-> ": for a finding about a
// value (and a reason that does not begin with "attribute"),
// "value '{value}' {reason}" with the trailing characters of "value "
// trimmed off the reason, so that "... value" reads on after the value.
// Not escaped.
std::string shown_reason(const Finding& finding);

// The one-line message: "[Element '{path}'] -> {shown reason}", with
// " [{rule}]" after the reason of a good-practice finding; the reason alone
// for a finding that names no element. Escaped with printable().
std::string one_line_message(const Finding& finding);

// dcc-check's text line, without its line end:
// "{file}:{line}:{column}: {severity}[{rule}]: {message}", ":{line}:{column}"
// left out for a finding without a place. The message is the one-line
// message without the rule (the line names it already); the file name is
// escaped with printable().
std::string text_line(const Finding& finding);

// A file name as a URI reference that maps back to the name byte for byte:
// relative names stay relative (code-scanning pages resolve them against
// the checkout), absolute ones become "file://" URIs; every byte other than
// letters, digits, "-._~/" is percent-encoded.
std::string file_uri(std::string_view file);

// dcc-check's JSON Lines object of a finding: file, line, column, path,
// reason (the shown reason), kind, severity, rule, uri (file_uri of the
// file). "file" holds the name as text; bytes that are not UTF-8 become
// U+FFFD there, so "uri" is the key that names the file exactly.
nlohmann::ordered_json json_line(const Finding& finding);

// What a rule checks, for SARIF's rule entries and for help texts.
struct RuleDescription {
    std::string name;               // a short CamelCase name ("SchemaRule")
    std::string short_description;  // one sentence
    std::string full_description;   // more, or empty
    Severity default_severity = Severity::error;
};

// The description of a rule by its identifier: the kinds' rules ("schema",
// "content", "signature", "error") and every good-practice rule's own
// identifier. An identifier no one describes gets a plain stand-in.
RuleDescription rule_description(std::string_view rule);

// SARIF 2.1.0: the reportingDescriptor of a rule, and the result object of
// a finding whose rule sits at `rule_index` in the driver's rules.
nlohmann::ordered_json sarif_rule(std::string_view rule);
nlohmann::ordered_json sarif_result(const Finding& finding, std::size_t rule_index);

}  // namespace calyra
