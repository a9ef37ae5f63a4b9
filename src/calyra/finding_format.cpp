/*
 * Renders a Finding as a message, a text line, a JSON object or a SARIF result, and describes the
 * rules that findings name. The message forms pass through shown_reason, which merges the
 * offending value into the reason, and then through printable, which escapes the result. The JSON
 * objects take path and reason fields unescaped, while the SARIF message text is the one-line
 * message. file_uri supplies the encoded file name to both JSON forms. The rule table is built on
 * first use and does not change afterwards.
 */
#include "calyra/finding_format.h"

#include <array>
#include <cctype>

#include "calyra/practice_rules.h"
#include "calyra/errors.h"
#include "support/utf8.h"
#include "xml/one_line.h"

namespace calyra {

namespace {

using Json = nlohmann::ordered_json;

// Upper-case digits for both the \xHH escapes of printable and the %HH escapes of file_uri.
constexpr char HEX[] = "0123456789ABCDEF";

// Drops every trailing character that is one of "value ".
std::string trim_value_word(std::string reason) {
    // The search is for single characters, not for the word: "is not a valid value" loses its end
    // back to "is not a valid", where the d stops the loop.
    while (!reason.empty() && std::string_view("value ").find(reason.back()) != std::string_view::npos)
        reason.pop_back();
    return reason;
}

// An empty value counts as none, so no message shows a pair of empty quotes.
bool shows_value(const Finding& finding) {
    return finding.value && !finding.value->empty() && !finding.reason.starts_with("attribute");
}

std::string element_message(const Finding& finding) {
    return "[Element '" + printable(finding.path) + "'] -> " + printable(shown_reason(finding));
}

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

// These must stay the level words SARIF defines, even if the output of severity_name is ever
// reworded.
std::string_view sarif_level(Severity severity) {
    switch (severity) {
        case Severity::error: return "error";
        case Severity::warning: return "warning";
        case Severity::note: return "note";
    }
    return "error";
}

struct DescribedRule {
    std::string_view id;
    RuleDescription description;
};

// The kinds' rules. Good-practice rules are described by their registry.
const std::array<DescribedRule, 4>& described_rules() {
    static const std::array<DescribedRule, 4> rules{{
        {"schema",
         {"SchemaRule", "The element breaks a rule of its release's XML schema.",
          "The certificate is validated against the XML schema of the release its schemaVersion names (or the "
          "one given); the element does not conform to it.",
          Severity::error}},
        {"content",
         {"ContentRule", "The element breaks a content rule: a date, a D-SI unit or the indices of a table.",
          "Dates must be readable ISO 8601 dates that do not lie in the future, units must be D-SI units, and "
          "tables must hold the index quantities their dimension asks for.",
          Severity::error}},
        {"signature",
         {"SignatureRule", "The certificate's XML signature does not verify.", "", Severity::error}},
        {"error",
         {"UncheckedFile",
          "The file could not be checked: it cannot be read, is not well-formed XML, or names no release whose "
          "schema could be had.",
          "", Severity::error}},
    }};
    return rules;
}

// "DCC-LIST-SPACING" -> "DccListSpacing".
std::string camel_case(std::string_view id) {
    // Separators are dropped and make the next character upper-case; the others become lower-case,
    // so "DCC-LIST" gives "DccList". The cast to unsigned char is needed because toupper and
    // tolower are undefined for negative values.
    std::string name;
    bool word_start = true;
    for (char c : id) {
        if (c == '-' || c == '_') {
            word_start = true;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        name += static_cast<char>(word_start ? std::toupper(byte) : std::tolower(byte));
        word_start = false;
    }
    return name;
}

}  // namespace

std::string printable(std::string_view text) {
    // Valid text takes the short way; the loop below runs only when at least one byte has to be
    // shown as \xHH.
    if (utf8::is_valid(text)) return xml::one_line(text);
    std::string out;
    std::size_t run = 0;  // start of the valid text not yet written
    for (std::size_t i = 0; i < text.size();) {
        std::size_t next = i;
        try {
            // Decoding works on the copy next, so i still marks the offending byte when the call
            // throws.
            utf8::next_code_point(text, next);
            i = next;
        } catch (const ValueError&) {
            // Writes the valid stretch before the bad byte, then the byte itself, and starts a new
            // stretch behind it. For the bytes 'a', 0xFF, 'b' this adds "a" and "\xFF" and sets
            // run to 2; the last append after the loop adds "b".
            out += xml::one_line(text.substr(run, i - run));
            const auto byte = static_cast<unsigned char>(text[i]);
            out += "\\x";
            out += HEX[byte >> 4];
            out += HEX[byte & 0xF];
            run = ++i;
        }
    }
    out += xml::one_line(text.substr(run));
    return out;
}

std::string shown_reason(const Finding& finding) {
    if (!shows_value(finding)) return finding.reason;
    // With the value "12" and the reason "is not a valid value" this gives "value '12' is not a
    // valid".
    return "value '" + *finding.value + "' " + trim_value_word(finding.reason);
}

std::string one_line_message(const Finding& finding) {
    // A finding without a path leaves here, so its message carries no rule, not even for a
    // good-practice finding.
    if (finding.path.empty()) return printable(shown_reason(finding));
    std::string message = element_message(finding);
    if (finding.kind == FindingKind::practice) message += " [" + printable(finding.rule) + "]";
    return message;
}

std::string text_line(const Finding& finding) {
    std::string line = printable(finding.file);
    if (finding.line > 0) line += ":" + std::to_string(finding.line) + ":" + std::to_string(finding.column);
    line += ": ";
    line += severity_name(finding.severity);
    line += "[" + printable(finding.rule) + "]: ";
    line += finding.path.empty() ? printable(shown_reason(finding)) : element_message(finding);
    return line;
}

std::string file_uri(std::string_view file) {
    std::string uri = file.starts_with('/') ? "file://" : "";
    // The bytes must be unsigned: a negative char would shift to a negative index into HEX. A
    // percent sign in the name is itself encoded, as %25, which keeps the mapping reversible.
    for (unsigned char c : file) {
        if (is_unreserved(c)) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += HEX[c >> 4];
            uri += HEX[c & 0xF];
        }
    }
    return uri;
}

Json json_line(const Finding& finding) {
    // The strings go in as raw bytes. Whoever calls dump() must choose its replace error handler
    // to get U+FFFD for bytes that are not UTF-8, since the default handler throws on them.
    return Json{{"file", finding.file},
                {"line", finding.line},
                {"column", finding.column},
                {"path", finding.path},
                {"reason", shown_reason(finding)},
                {"kind", kind_name(finding.kind)},
                {"severity", severity_name(finding.severity)},
                {"rule", finding.rule},
                {"uri", file_uri(finding.file)}};
}

RuleDescription rule_description(std::string_view rule) {
    // The kinds' rules are searched first, so a good-practice rule with the same identifier as a
    // kind would never be reached.
    for (const auto& [id, description] : described_rules())
        if (id == rule) return description;
    if (const PracticeRule* practice = find_practice_rule(rule))
        return {camel_case(practice->id), std::string(practice->short_description),
                std::string(practice->full_description), practice->severity};
    // An unknown identifier serves as its own name and is rated a warning, not the error that
    // RuleDescription defaults to.
    return {std::string(rule), "The rule " + std::string(rule) + ".", "", Severity::warning};
}

Json sarif_rule(std::string_view rule) {
    const RuleDescription description = rule_description(rule);
    Json entry{{"id", rule}, {"name", description.name}, {"shortDescription", {{"text", description.short_description}}}};
    // Rules with no longer text, such as "signature" and "error", get no fullDescription key at
    // all.
    if (!description.full_description.empty())
        entry["fullDescription"] = {{"text", description.full_description}};
    entry["defaultConfiguration"] = {{"level", sarif_level(description.default_severity)}};
    return entry;
}

Json sarif_result(const Finding& finding, std::size_t rule_index) {
    Json physical{{"artifactLocation", {{"uri", file_uri(finding.file)}}}};
    // SARIF counts lines and columns from 1, so an unknown place has to be left out instead of
    // being written as 0.
    if (finding.line > 0) {
        physical["region"] = {{"startLine", finding.line}};
        if (finding.column > 0) physical["region"]["startColumn"] = finding.column;
    }
    Json location{{"physicalLocation", std::move(physical)}};
    if (!finding.path.empty())
        location["logicalLocations"] = Json::array({{{"fullyQualifiedName", finding.path}, {"kind", "element"}}});
    // rule_index is taken as given; it must point at the entry whose id equals finding.rule, or
    // the result names two different rules.
    return Json{{"ruleId", finding.rule},
                {"ruleIndex", rule_index},
                {"level", sarif_level(finding.severity)},
                {"message", {{"text", one_line_message(finding)}}},
                {"locations", Json::array({std::move(location)})}};
}

}  // namespace calyra
