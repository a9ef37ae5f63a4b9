// The forms of a finding: each made from its fields, each one line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "calyra/errs.h"
#include "calyra/finding_format.h"

namespace calyra {
namespace {

using Json = nlohmann::ordered_json;

// make_finding is called without a file name, so the helper sets it afterwards. Line and column 0
// stand for an unknown place.
Finding made(FindingKind kind, Severity severity, std::string rule, std::string path, std::string reason,
             std::size_t line = 0, std::size_t column = 0, std::string file = "") {
    Finding finding = make_finding(kind, severity, std::move(rule), std::move(path), std::move(reason), line, column);
    finding.file = std::move(file);
    return finding;
}

Finding schema(std::string path, std::string reason, std::optional<std::string> value = std::nullopt) {
    // The place is fixed at 3:7 of certs/a.xml, which the text and JSON tests below count on.
    Finding finding = made(FindingKind::schema, Severity::error, "schema", std::move(path), std::move(reason), 3, 7,
                           "certs/a.xml");
    finding.value = std::move(value);
    return finding;
}

// Also serves the URI test, where the second field holds the URI expected for the name in the
// first.
struct PrintableCase {
    std::string text;
    std::string shown;
};

TEST(FindingFormat, PrintableKeepsEveryFormOnOneLine) {
    // Valid UTF-8 passes through, while control characters and the U+2028 separator become short
    // or u-style escapes. Bytes that form no valid UTF-8 are shown one by one in upper-case hex,
    // so the cut sequence E2 80 gives two escapes. A backslash already in the text is not doubled,
    // so a unit such as \metre stays readable.
    const PrintableCase cases[] = {
        {"plain text, \\metre and ü", "plain text, \\metre and ü"},
        {"two\nlines", "two\\nlines"},
        {"cr\rtab\t", "cr\\rtab\\t"},
        {"escape \x1b[31mred", "escape \\u001b[31mred"},
        {"C1 \xC2\x9B and \xE2\x80\xA8 separator", "C1 \\u009b and \\u2028 separator"},
        {"latin-1 \xE9t\xE9.xml", "latin-1 \\xE9t\\xE9.xml"},
        {"lone byte \x9B then\nline", "lone byte \\x9B then\\nline"},
        {"cut \xE2\x80", "cut \\xE2\\x80"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(printable(text), shown) << text;
}

struct MessageCase {
    Finding finding;
    // The whole expected line, from one_line_message or, in the text form test, from text_line.
    std::string message;
};

// The one-line form is the message line dcc-validate prints: the same bytes
// whether it comes from a finding or from the error it was made from.
TEST(FindingFormat, OneLineMessageIsTheMessageLine) {
    Finding practice = made(FindingKind::practice, Severity::warning, "DCC-DATES", "/dcc:a", "The date lies ahead.");
    // An empty path drops the Element prefix, and this kind gets no rule in brackets at the end,
    // unlike the practice finding above.
    Finding unreadable = made(FindingKind::error, Severity::error, "error", "", "The file cannot be read: x\ny.");
    // The trailing letters of 'value' and spaces are cut only where a value is shown: 'is not
    // accepted by the pattern value ' loses its last word, yet 'is not expected here' keeps its
    // final 'e', because an empty value counts as none.
    const MessageCase cases[] = {
        {schema("/dcc:a/dcc:count", "is not a valid value of the atomic type 'xs:integer'", "two"),
         "[Element '/dcc:a/dcc:count'] -> value 'two' is not a valid value of the atomic type 'xs:integer'"},
        {schema("/dcc:a", "is not accepted by the pattern value ", "x"),
         "[Element '/dcc:a'] -> value 'x' is not accepted by the pattern"},
        {schema("/dcc:a", "attribute 'lang' is not allowed", "x"), "[Element '/dcc:a'] -> attribute 'lang' is not allowed"},
        {schema("/dcc:a", "is not expected here", ""), "[Element '/dcc:a'] -> is not expected here"},
        {schema("/dcc:a", "bad value", "line\nbreak"), "[Element '/dcc:a'] -> value 'line\\nbreak' bad"},
        {practice, "[Element '/dcc:a'] -> The date lies ahead. [DCC-DATES]"},
        {unreadable, "The file cannot be read: x\\ny."},
    };
    for (const auto& [finding, message] : cases) EXPECT_EQ(one_line_message(finding), message);

    // msg() and one_line_message() must agree byte for byte, the escaped tab included, and the
    // text position must reach the finding.
    DccSchemaValidationError error("/dcc:a", "is not accepted by the pattern value ", "x\ty", xml::TextPosition{4, 2});
    EXPECT_EQ(error.msg(), one_line_message(error.finding()));
    EXPECT_EQ(error.msg(), "[Element '/dcc:a'] -> value 'x\\ty' is not accepted by the pattern");
    EXPECT_EQ(error.finding().line, 4u);
    DccContentValidationError content("/dcc:a/si:unit", "Unit '\\metre\nx' is not valid.");
    EXPECT_EQ(content.msg(), one_line_message(content.finding()));
    EXPECT_EQ(content.msg(), "[Element '/dcc:a/si:unit'] -> Unit '\\metre\\nx' is not valid.");
}

TEST(FindingFormat, TextLineNamesPlaceSeverityAndRule) {
    Finding unplaced =
        made(FindingKind::error, Severity::error, "error", "", "The file is empty.", 0, 0, "odd\nname\x1b.xml");
    const MessageCase cases[] = {
        {schema("/dcc:a", "is not expected here"), "certs/a.xml:3:7: error[schema]: [Element '/dcc:a'] -> is not expected here"},
        {unplaced, "odd\\nname\\u001b.xml: error[error]: The file is empty."},
    };
    for (const auto& [finding, line] : cases) EXPECT_EQ(text_line(finding), line);
}

TEST(FindingFormat, FileUriMapsBackToTheName) {
    // Each byte is encoded by itself, so a name that is not UTF-8 still maps back: the lone byte
    // E9 becomes %E9. The percent sign is encoded too, since a bare one could be taken for the
    // start of an escape. Absolute names get the file scheme, relative ones stay relative.
    const PrintableCase cases[] = {
        {"dir with space/a.xml", "dir%20with%20space/a.xml"},
        {"/abs/a.xml", "file:///abs/a.xml"},
        {"caf\xC3\xA9/\xE9.xml", "caf%C3%A9/%E9.xml"},
        {"100%.xml", "100%25.xml"},
        {"new\nline.xml", "new%0Aline.xml"},
    };
    for (const auto& [name, uri] : cases) EXPECT_EQ(file_uri(name), uri) << name;
}

TEST(FindingFormat, JsonLineCarriesTheFields) {
    Finding finding = schema("/dcc:a", "is bad value", "v");
    const Json line = json_line(finding);
    // ordered_json keeps insertion order, so the comparison covers the order of the keys as well
    // as their names.
    std::vector<std::string> keys;
    for (const auto& [key, value] : line.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"file", "line", "column", "path", "reason", "kind", "severity", "rule",
                                              "uri"}));
    // The value has no key of its own: it is worked into the reason, which loses its trailing
    // 'value' as in the one-line form.
    EXPECT_EQ(line["reason"], "value 'v' is bad");
    EXPECT_EQ(line["uri"], "certs/a.xml");
    EXPECT_EQ(line["line"], 3);
}

TEST(FindingFormat, SarifRulesAndResults) {
    EXPECT_EQ(sarif_rule("schema")["name"], "SchemaRule");
    EXPECT_EQ(sarif_rule("error")["defaultConfiguration"]["level"], "error");
    // A rule no one describes still makes a valid entry.
    const Json unknown = sarif_rule("DCC-NEW");
    EXPECT_EQ(unknown["id"], "DCC-NEW");
    EXPECT_TRUE(unknown["shortDescription"]["text"].is_string());

    // Has a line but no column, so the region must hold startLine alone; a startColumn of 0 would
    // break the equality below.
    Finding warning = made(FindingKind::practice, Severity::warning, "DCC-NEW", "/dcc:a", "Odd.", 5);
    const Json result = sarif_result(warning, 3);
    EXPECT_EQ(result["ruleIndex"], 3);
    EXPECT_EQ(result["level"], "warning");
    EXPECT_EQ(result["locations"][0]["physicalLocation"]["region"], Json::parse(R"({"startLine":5})"));
}

}  // namespace
}  // namespace calyra
