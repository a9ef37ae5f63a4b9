#pragma once

// Internal to src/xsd: turns the schema processor's validity messages into
// the one-line reasons users read.

#include <optional>
#include <string>
#include <string_view>

namespace calyra::xsd::detail {

// What a message says about the document's structure, where that matters
// for which findings are kept.
enum class ReasonKind {
    other,
    undeclared_element,    // the element it concerns has no declaration at all
    unexpected_child,      // a child (`subject`) is not allowed where it stands
    missing_child,         // the children end before the content model (`model`) does
    unresolved_reference,  // an IDREF names an ID the document does not hold
};

struct Reason {
    std::string text;                  // one line, never repeating `value`
    std::optional<std::string> value;  // the offending value, when the message is about one
    // The message is about a value it does not quote: the offending value is
    // the text of the element (or attribute) it concerns.
    bool about_unquoted_value = false;
    ReasonKind kind = ReasonKind::other;
    // The start of the value a message quotes when the message ends inside
    // it (the processor cuts long messages).
    std::optional<std::string> cut_value;
    std::string subject;  // the element name an unexpected_child message names
    std::string model;    // the content model a message quotes, as the processor writes it
};

// Rewords one message. A message about a value yields the value apart and
// a reason that reads on after "value '...'"; every reason ends with a full
// stop and has no line breaks.
Reason reword_validity_message(std::string_view message);

// "attribute 'name': value '...' <reason>", for a value error of an attribute.
std::string attribute_value_reason(std::string_view attribute, const Reason& reason);

// Control characters of a message (line breaks, tabs, ...) are shown escaped.
std::string single_line(std::string_view text);

}  // namespace calyra::xsd::detail
