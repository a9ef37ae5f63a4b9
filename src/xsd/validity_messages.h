#pragma once

// Internal to src/xsd: turns the schema processor's errors into the
// one-line reasons users read. Errors are told by the processor's codes;
// the words are ours, the same whatever catalogue the processor's messages
// come from.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xml/xerces_errors.h"

namespace calyra::xsd::detail {

// What an error says about the document's structure, where that matters
// for which findings are kept and where they stand.
enum class ReasonKind {
    other,
    undeclared_element,    // the element it concerns has no declaration at all
    unexpected_child,      // a child (`subject`) is not allowed where it stands
    missing_child,         // the children end before the content model (`model`) does
    unresolved_reference,  // an IDREF (`subject`) names an ID the document does not hold
    document_type_rule,    // a rule of the document type declaration, not of the schema
};

struct Reason {
    std::string text;                  // one line, never repeating `value`
    std::optional<std::string> value;  // the offending value, when the error is about one
    // The error is about a value it does not quote: the offending value is
    // the text of the element (or attribute) it concerns.
    bool about_unquoted_value = false;
    ReasonKind kind = ReasonKind::other;
    // The start of the value a message quotes when the message ends inside
    // it (the processor cuts long messages).
    std::optional<std::string> cut_value;
    std::string subject;  // the element an unexpected_child error names, the ID of an unresolved_reference
    std::string model;    // the content model an error quotes, as the processor writes it
};

// Rewords one error, its message read against `catalogue` (that of the
// Xerces the program runs with, unless a test says otherwise). An error
// about a value yields the value apart and a reason that reads on after
// "value '...'"; every reason ends with a full stop and has no line breaks.
Reason reword_validity_error(const xml::XercesError& error,
                             xml::MessageCatalogue& catalogue = xml::MessageCatalogue::xerces());

// The reason for a value refused by its type with the code `code` (of the
// value domain) and the message parts `parts`; nothing when the parts do
// not say enough.
std::optional<Reason> reword_value_error(unsigned code, const std::vector<std::string>& parts);

// "attribute 'name': value '...' <reason>", for a value error of an attribute.
std::string attribute_value_reason(std::string_view attribute, const Reason& reason);

// Control characters of a message (line breaks, tabs, ...) are shown escaped.
std::string single_line(std::string_view text);

}  // namespace calyra::xsd::detail
