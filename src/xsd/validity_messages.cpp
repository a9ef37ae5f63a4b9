#include "xsd/validity_messages.h"

#include <vector>

#include "support/regex.h"
#include "xml/one_line.h"

namespace calyra::xsd::detail {
namespace {

// One rewording: a pattern over the whole message and the reason it
// becomes, with $1..$9 standing for its groups. `value_group` names the
// group that holds the offending value (0 when there is none, -1 when the
// message concerns a value it does not quote).
struct Rule {
    Regex pattern;
    std::string reason;
    int value_group;
    ReasonKind kind;
};

std::string expand(std::string_view templ, const RegexMatch& found) {
    std::string out;
    for (std::size_t i = 0; i < templ.size(); ++i) {
        if (templ[i] == '$' && i + 1 < templ.size() && templ[i + 1] >= '1' && templ[i + 1] <= '9') {
            out += found.group(static_cast<std::size_t>(templ[i + 1] - '0'));
            ++i;
        } else {
            out += templ[i];
        }
    }
    return out;
}

const std::vector<Rule>& rules() {
    static const std::vector<Rule> table = [] {
        std::vector<Rule> t;
        auto add = [&](const char* pattern, const char* reason, int value_group,
                       ReasonKind kind = ReasonKind::other) {
            t.push_back({Regex(std::string("^") + pattern + "$", Regex::dot_all), reason, value_group, kind});
        };
        // Values against their type's facets.
        add(R"(value '(.*)' does not match regular expression facet '\[\+\\-\]\?\[0-9\]\+')",
            "is not a valid integer.", 1);
        add(R"(value '(.*)' does not match regular expression facet '(.*)')", "does not match the pattern '$2'.", 1);
        add(R"(value '(.*)' is invalid Base64-encoded binary)", "is not valid Base64-encoded binary data.", 1);
        add(R"(value '(.*)' is invalid Hex-encoded binary)", "is not valid hex-encoded binary data.", 1);
        add(R"(value '(.*)' has length '(.*)' which exceeds maxLength facet value '(.*)')",
            "has length $2, more than the maximum length $3.", 1);
        add(R"(value '(.*)' has length '(.*)' which is less than minLength facet value '(.*)')",
            "has length $2, less than the minimum length $3.", 1);
        add(R"(value '(.*)' has length '(.*)' which is not equal to length facet value '(.*)')",
            "has length $2 instead of the required length $3.", 1);
        add(R"(value '(.*)' not in enumeration)", "is not one of the values the enumeration allows.", 1);
        add(R"(value '(.*)' has '(.*)' total digits which exceeds totalDigits facet value '(.*)')",
            "has $2 digits, more than the $3 allowed.", 1);
        add(R"(value '(.*)' has '(.*)' fraction digits which exceeds fractionDigits facet value '(.*)')",
            "has $2 fraction digits, more than the $3 allowed.", 1);
        add(R"(value '(.*)' must be less than or equal to maxInclusive facet value '(.*)')",
            "is greater than the maximum $2.", 1);
        add(R"(value '(.*)' must be less than maxExclusive facet value '(.*)')", "must be less than $2.", 1);
        add(R"(value '(.*)' must be greater than or equal to minInclusive facet value '(.*)')",
            "is less than the minimum $2.", 1);
        add(R"(value '(.*)' must be greater than or equal to minExclusive facet value '(.*)')",
            "must be greater than $2.", 1);
        add(R"(value '(.*)' is not whitespace (replaced|collapsed))", "holds white space that is not allowed here.",
            1);
        add(R"(value '(.*)' is invalid anyURI)", "is not a valid URI.", 1);
        add(R"(value '(.*)' is invalid (.*))", "is not a valid $2.", 1);
        add(R"(ID value '(.*)' (is not unique|has already been used))", "is used as an ID more than once.", 1);
        add(R"(value '(.*)' does not match any member types of the union)",
            "does not match any member type of the union.", 1);
        // Dates, times and durations.
        add(R"(invalid (dateTime|date|time|gDay|gMonth|gMonthDay|gYearMonth|gYear) value '(.*)')",
            "is not a valid date or time.", 2);
        add(R"(invalid duration value '(.*)')", "is not a valid duration.", 1);
        add(R"(missing 'T' separator in dateTime value '(.*)')", "is not a valid dateTime: the 'T' is missing.", 1);
        add(R"(duration value '(.*)' (.*))", "is not a valid duration: it $2.", 1);
        add(R"(incomplete (date|time|gYearMonth) value '(.*)')", "is an incomplete $1.", 2);
        add(R"(expected fractional seconds after '\.' in time value '(.*)')",
            "is not a valid time: digits must follow the '.'.", 1);
        add(R"(year value '(.*)' must follow 'CCYY' format)", "is not valid: the year needs at least four digits.", 1);
        add(R"(invalid leading zero in gYear value '(.*)')", "is not a valid year: it has a leading zero.", 1);
        add(R"(month component missing in gYearMonth value '(.*)')", "is not a valid gYearMonth: the month is missing.",
            1);
        add(R"(time zone expected in '(.*)')", "is not valid: a time zone is expected.", 1);
        add(R"(unexpected text after 'Z' in time zone value '(.*)')", "has text after the time zone 'Z'.", 1);
        add(R"(invalid time zone value '(.*)')", "has an invalid time zone.", 1);
        add(R"(illegal year value '(.*)')", "has an invalid year.", 1);
        add(R"((month|day|hours|minutes|seconds) value '(.*)' must be between (\d+) and (\d+))",
            "is not valid: the $1 must lie between $3 and $4.", 2);
        add(R"(undefined prefix in QName value '(.*)')", "uses a prefix that is not declared.", 1);
        add(R"(invalid character encountered)", "holds a character that is not allowed in a number.", -1);
        add(R"(empty string encountered)", "is empty, but a number is required.", -1);
        // Structure.
        add(R"(no declaration found for element '(.*)')", "element '$1' is not declared in the schema.", 0,
            ReasonKind::undeclared_element);
        add(R"(element '(.*)' is not allowed for content model '(.*)')",
            "element '$1' is not expected here; the content model is '$2'.", 0, ReasonKind::unexpected_child);
        add(R"(missing elements in content model '(.*)')",
            "required child elements are missing; the content model is '$1'.", 0, ReasonKind::missing_child);
        add(R"(empty content is not valid for content model '(.*)')",
            "the element must not be empty; the content model is '$1'.", 0, ReasonKind::missing_child);
        add(R"(no character data is allowed by content model)", "text is not allowed in this element.", 0);
        add(R"(missing required attribute '(.*)')", "attribute '$1' is required but missing.", 0);
        add(R"(grammar not found for namespace '(.*)')", "no schema is known for the namespace '$1'.", 0,
            ReasonKind::undeclared_element);
        add(R"(ID attribute '(.*)' is referenced but was never declared)",
            "ID attribute '$1' is referenced but was never declared.", 0, ReasonKind::unresolved_reference);
        return t;
    }();
    return table;
}

}  // namespace

std::string single_line(std::string_view text) { return xml::one_line(text); }

Reason reword_validity_message(std::string_view message) {
    for (const auto& rule : rules()) {
        auto found = rule.pattern.search(message);
        if (!found) continue;
        Reason reason;
        reason.text = single_line(expand(rule.reason, *found));
        if (rule.value_group > 0)
            reason.value = std::string(found->group(static_cast<std::size_t>(rule.value_group)));
        reason.about_unquoted_value = rule.value_group < 0;
        reason.kind = rule.kind;
        if (rule.kind == ReasonKind::unexpected_child) {
            reason.subject = std::string(found->group(1));
            reason.model = std::string(found->group(2));
        }
        if (rule.kind == ReasonKind::missing_child) reason.model = std::string(found->group(1));
        return reason;
    }
    std::string text = single_line(message);
    if (!text.empty() && text.back() != '.') text += '.';
    Reason reason;
    const std::string_view quote_start = "value '";
    auto value_start = message.find(quote_start);
    if (value_start != std::string_view::npos) {
        value_start += quote_start.size();
        if (message.find('\'', value_start) == std::string_view::npos)
            reason.cut_value = std::string(message.substr(value_start));
    }
    reason.text = std::move(text);
    return reason;
}

std::string attribute_value_reason(std::string_view attribute, const Reason& reason) {
    return single_line("attribute '" + std::string(attribute) + "': value '" + reason.value.value_or("") + "' " +
                       reason.text);
}

}  // namespace calyra::xsd::detail
