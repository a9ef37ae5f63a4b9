/*
 * Renders one fixture certificate to an HTML page, often after a small text edit or with other
 * options, and checks the result by searching the text for exact pieces of markup. Most tests go
 * through page_of() and narrow the search with table_with() or count(); those about embedded files
 * or refused input call render_certificate() directly, as they need its file list or its
 * exception. The unit label tests bypass the page and check the label functions themselves.
 * Nothing is shared between tests but the fixture text and the diagnostics setting, so they may
 * run in any order. The expected strings fix attribute order and spacing too, so a harmless change
 * of markup can fail them.
 */
#include "render/certificate_page.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/text_edits.h"
#include "render/fixture_certificate.h"
#include "render/page_context.h"
#include "render/unit_label.h"
#include "support/diagnostics.h"
#include "calyra/errors.h"

namespace calyra::render {
namespace {

using calyra::testing::FIXTURE_CERTIFICATE;
using calyra::testing::replaced;

// Keeps only the HTML and drops the embedded files handed over beside it; a test that needs those
// calls render_certificate() itself.
std::string page_of(const std::string& xml, const PageOptions& options = {}) {
    diagnostics::silence_all();  // the unit library reports the broken unit
    return render_certificate(xml, options).html;
}

// Counts occurrences that do not overlap, since each search resumes behind the last match. `part`
// must not be empty: the search would then find the same place forever.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++found;
    return found;
}

// The first table of class "values" whose head names `column`.
std::string table_with(const std::string& page, const std::string& column) {
    // Going on by one character is enough to leave the current table, as the next match must start
    // at a later opening tag.
    for (auto at = page.find("<table class=\"values\">"); at != std::string::npos;
         at = page.find("<table class=\"values\">", at + 1)) {
        // The cut ends before the closing tag, so counts made on the result cover this table
        // alone. Without a closing tag the subtraction gives a huge length, and substr() stops at
        // the end of the page.
        const std::string table = page.substr(at, page.find("</table>", at) - at);
        // The whole text of the table is searched, so a caption or cell containing `column`
        // selects the table as well.
        if (table.find(column) != std::string::npos) return table;
    }
    // No match gives a text in which later searches for cells find nothing, so the calling test
    // fails instead of passing unnoticed.
    return "";
}

// Line and column (from 1) where `part` first starts in `text`.
std::pair<std::size_t, std::size_t> place_of(const std::string& text, const std::string& part) {
    // `part` must occur in `text`; the count below would otherwise run past the end. Columns count
    // bytes, not characters.
    const std::size_t at = text.find(part);
    const std::size_t line_start = text.rfind('\n', at) + 1;
    return {static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n')) + 1, at - line_start + 1};
}

TEST(CertificatePage, ShowsTheIdentityPartiesItemsPersonsAndStatements) {
    const std::string page = page_of(FIXTURE_CERTIFICATE);
    for (const char* expected :
         {"<title>Calibration certificate FIXTURE-001</title>", "2024-03-01 \xE2\x80\x93 2024-03-02", "2024-03-05",
          "laboratory", "Lab GmbH", "Kunde AG", "Kundenstadt", "Messschieber", "SN-4711", "Seriennummer",
          "Erika Muster", "(main signer)", "Gilt zum Zeitpunkt der Kalibrierung.", "pass", "Messergebnisse"})
        EXPECT_NE(page.find(expected), std::string::npos) << expected;
    // The match is anchored at the very start, since a browser leaves standards mode when the
    // doctype does not come first. It also pins German as the page language when no language is
    // chosen.
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"de\">"));
}

TEST(CertificatePage, IsSelfContainedWithoutScript) {
    const std::string page = page_of(FIXTURE_CERTIFICATE);
    // Covers the ways a page could load something from outside: elements, absolute addresses in
    // attributes, and imports or url() in style rules.
    for (const char* absent : {"<script", "<link", "<iframe", "src=\"http", "href=\"http", "@import", "url("})
        EXPECT_EQ(page.find(absent), std::string::npos) << absent;
    // This content security policy directive makes the browser refuse any kind of load that the
    // policy does not allow by name.
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
    EXPECT_NE(page.find("@media print"), std::string::npos);
    // With this rule browsers repeat the table head on each printed sheet, so a long table stays
    // readable on paper.
    EXPECT_NE(page.find("thead{display:table-header-group}"), std::string::npos);
    EXPECT_NE(page.find("name=\"viewport\""), std::string::npos);
}

TEST(CertificatePage, WritesAListAsOneTableWithAColumnPerQuantityAndARowPerValue) {
    const std::string page = page_of(FIXTURE_CERTIFICATE);
    const std::string table = table_with(page, "Bezugswert");
    ASSERT_FALSE(table.empty());
    EXPECT_NE(table.find("<caption>Messwerte</caption>"), std::string::npos);
    // The tag is left open in the search text so that heads carrying further attributes are
    // counted too.
    EXPECT_EQ(count(table, "<th scope=\"col\""), 5u);
    EXPECT_EQ(count(table, "<tr>"), 4u);  // the head and three values
    // The 6 is the last value of the last quantity ("4 5 6"), so finding it shows that the columns
    // are filled down to the final row.
    for (const char* value : {"<td>10</td>", "<td>20</td>", "<td>30</td>", "<td>9.81</td>", "<td>6</td>"})
        EXPECT_NE(table.find(value), std::string::npos) << value;
    // A quantity outside a list is a table of its own.
    EXPECT_NE(table_with(page, "Luftdichte").find("<td>1.2</td>"), std::string::npos);
}

TEST(CertificatePage, ShowsExpandedUncertaintiesWithCoverage) {
    const std::string table = table_with(page_of(FIXTURE_CERTIFICATE), "Abweichung");
    // Value and uncertainty are paired by position: 1.5 goes with the first of "0.4 0.5 0.6", 2.25
    // below with the third. The literal is split before 0.4 because a hex escape takes in all hex
    // digits that follow it.
    EXPECT_NE(table.find("<td>1.5 <span class=\"unc\">\xC2\xB1\xC2\xA0" "0.4 (k = 2, 95\xC2\xA0%)</span></td>"), std::string::npos)
        << table;
    EXPECT_NE(table.find("<td>2.25 <span class=\"unc\">\xC2\xB1\xC2\xA0" "0.6 (k = 2, 95\xC2\xA0%)</span></td>"),
              std::string::npos);
    EXPECT_NE(table.find("<td>10</td>"), std::string::npos);  // no uncertainty given: none shown
}

TEST(UnitLabels, WriteUnitsAsPeopleReadThem) {
    diagnostics::silence_all();
    const struct {
        const char* dsi;
        const char* readable;
    } cases[] = {
        {"\\degreecelsius", "\xC2\xB0" "C"},
        {"\\micro\\metre", "\xC2\xB5m"},
        {"\\metre\\second\\tothe{-2}", "m\xC2\xB7s\xE2\x81\xBB\xC2\xB2"},
        {"\\kilogram\\per\\metre\\tothe{3}", "kg\xC2\xB7m\xE2\x81\xBB\xC2\xB3"},
        {"\\metre\\per\\second", "m\xC2\xB7s\xE2\x81\xBB\xC2\xB9"},
        {" \\kelvin ", "K"},
        {"\\metre\\furlong", ""},
        {"|ppm", ""},
    };
    // Compares the complete label. The cases show that \per turns into a negative exponent
    // (\per\metre\tothe{3} gives m⁻³) and that spaces around the unit are dropped.
    for (const auto& unit : cases) EXPECT_EQ(readable_unit(unit.dsi), unit.readable) << unit.dsi;
}

TEST(UnitLabels, MarkAUnitThatDoesNotParseAndShowItAsWritten) {
    diagnostics::silence_all();
    UnitLabels labels;
    const std::string bad = labels.label("\\metre\\furlong");
    // Only the start of the title is checked, as its wording depends on what the unit parser
    // reports.
    EXPECT_TRUE(bad.starts_with("<span class=\"unit bad\" title=\"")) << bad;
    EXPECT_NE(bad.find(">\\metre\\furlong<"), std::string::npos) << bad;
    // The leading bar marks a unit outside D-SI. It is removed from the shown text, and the unit
    // gets a class of its own instead of counting as broken.
    EXPECT_EQ(labels.label("|ppm"), "<span class=\"unit nondsi\" title=\"not a D-SI unit\">ppm</span>");
    EXPECT_EQ(labels.label("\\micro\\metre"), "<span class=\"unit\">\xC2\xB5m</span>");
    EXPECT_EQ(labels.label(""), "");
}

TEST(CertificatePage, PutsUnitsInTheTableHead) {
    const std::string table = table_with(page_of(FIXTURE_CERTIFICATE), "Bezugswert");
    // One search text for each of the five columns. The broken and the non-D-SI unit are matched
    // by class alone, so their titles may change freely.
    for (const char* unit : {"<span class=\"u\"><span class=\"unit\">\xC2\xB0" "C</span></span>",
                             "<span class=\"unit\">\xC2\xB5m</span>",
                             "<span class=\"unit\">m\xC2\xB7s\xE2\x81\xBB\xC2\xB2</span>", "class=\"unit bad\"",
                             "class=\"unit nondsi\""})
        EXPECT_NE(table.find(unit), std::string::npos) << unit;
}

// The list has five quantities; one is the reference and supplies the horizontal axis, which
// leaves four plots.
TEST(CertificatePage, PlotsEachQuantityAgainstTheReference) {
    const std::string page = page_of(FIXTURE_CERTIFICATE);
    // Deviation, acceleration, the broken unit's and the non-D-SI quantity.
    EXPECT_EQ(count(page, "<svg class=\"plot\""), 4u);
    // An axis label joins the column name and the readable unit, so the plot and the table head
    // name a quantity alike.
    EXPECT_NE(page.find(">Bezugswert / \xC2\xB0" "C</text>"), std::string::npos);
    EXPECT_NE(page.find(">Abweichung / \xC2\xB5m</text>"), std::string::npos);
    EXPECT_NE(page.find("<g class=\"errors\"><line"), std::string::npos);  // error bars of the deviation
    EXPECT_NE(page.find("<title>Messwerte: Abweichung against Bezugswert</title>"), std::string::npos);
}

TEST(CertificatePage, PlotsAListWithoutReferenceOnlyWhenItIsLong) {
    // Without this attribute no quantity is marked as the reference, and the list keeps just three
    // values, too few for a plot.
    const std::string short_list = replaced(FIXTURE_CERTIFICATE, "refType=\"basic_referenceValue\"", "");
    EXPECT_EQ(page_of(short_list).find("<svg"), std::string::npos);

    std::string long_list = short_list;
    // Takes each of the five value lists from 3 to 8 entries, so they stay equally long. The
    // enclosing > and < matter: a bare "1 2 3" would also match the values just appended to the
    // first list.
    for (const char* values : {"10 20 30", "1.5 -0.5 2.25", "9.81 9.82 9.80", "1 2 3", "4 5 6"})
        long_list = replaced(long_list, std::string(">") + values + "<", std::string(">") + values + " 1 2 3 4 5<");
    const std::string page = page_of(long_list);
    EXPECT_NE(page.find("<svg class=\"plot\""), std::string::npos);
    // With no reference to plot against, the row number takes its place on the axis.
    EXPECT_NE(page.find(">Row</text>"), std::string::npos);
}

TEST(CertificatePage, ShowsTextsInTheChosenLanguageFallingBackInOrder) {
    const struct {
        const char* language;
        const char* shown;
        const char* hidden;
    } cases[] = {
        {"", "Messwerte", "Readings"},
        {"en", "Readings", "Messwerte"},
        {"EN", "Reference value", "Bezugswert"},
        {"fr", "Messwerte", "Readings"},  // no French: the mandatory language
    };
    // Checking the hidden text as well shows that one language is chosen, not both printed. The
    // "EN" case shows that the choice ignores upper and lower case.
    for (const auto& test : cases) {
        PageOptions options;
        options.language = test.language;
        const std::string page = page_of(FIXTURE_CERTIFICATE, options);
        EXPECT_NE(page.find(test.shown), std::string::npos) << test.language;
        EXPECT_EQ(page.find(test.hidden), std::string::npos) << test.language;
        // Given in English only, so shown in every language, marked as English where the page is not.
        EXPECT_NE(page.find("Comparison only in English"), std::string::npos) << test.language;
    }
    EXPECT_NE(page_of(FIXTURE_CERTIFICATE).find("<span lang=\"en\">Comparison only in English</span>"), std::string::npos);
}

TEST(CertificatePage, ListsEmbeddedFilesAndHandsThemOver) {
    diagnostics::silence_all();
    const RenderedPage page = render_certificate(FIXTURE_CERTIFICATE, {});
    ASSERT_EQ(page.files.size(), 1u);
    // The name arrives as the certificate writes it, path part included; rendering does not reduce
    // it to a bare file name.
    EXPECT_EQ(page.files[0].file_name, "../report.txt");
    EXPECT_EQ(page.files[0].mime_type, "text/plain");
    EXPECT_EQ(page.files[0].content, "Hello");
    // The link leads to the anchor stored with the file, so a caller can use the same anchor to
    // place the content in the page.
    EXPECT_NE(page.html.find("<a href=\"#" + page.files[0].anchor + "\">../report.txt</a>"), std::string::npos);
    // The size is that of the decoded content: "Hello" has 5 bytes, while its base64 form would
    // take 8.
    EXPECT_NE(page.html.find("(text/plain, 5 bytes)"), std::string::npos);
}

TEST(CertificatePage, ShowsTheValidationStateWithLinksToThePlacesFound) {
    // With no validation given, the page must say so; that differs from a validation that ran and
    // found nothing, tested next.
    EXPECT_NE(page_of(FIXTURE_CERTIFICATE).find("Not checked here."), std::string::npos);

    PageOptions options;
    options.validation = PageOptions::Validation{"schema and content rules", {}};
    EXPECT_NE(page_of(FIXTURE_CERTIFICATE, options).find("No findings against the schema and content rules."),
              std::string::npos);

    // Places are computed from the fixture text instead of being written down, so editing the
    // fixture does not break the test.
    const auto [line, column] = place_of(FIXTURE_CERTIFICATE, "<si:unitXMLList>\\metre\\furlong");
    const auto [list_line, list_column] = place_of(FIXTURE_CERTIFICATE, "<dcc:list>");
    // The message holds markup on purpose; it must show up escaped further down.
    Finding unit = make_finding(FindingKind::content, Severity::error, "content",
                                "/dcc:digitalCalibrationCertificate/...", "Unit <b>furlong</b> is not D-SI", line, column);
    // A finding without a line and column; its list entry is expected to carry no link.
    Finding practice = make_finding(FindingKind::practice, Severity::warning, "DCC-DATES", "", "Dates are old");
    options.validation->findings = {unit, practice};
    const std::string page = page_of(FIXTURE_CERTIFICATE, options);
    EXPECT_NE(page.find("2 findings against the schema and content rules."), std::string::npos);
    // The unit element has no anchor of its own: the link goes to the quantity holding it.
    const auto [quantity_line, quantity_column] =
        place_of(FIXTURE_CERTIFICATE, "<dcc:quantity>\n            <dcc:name><dcc:content lang=\"de\">Kaputt");
    const std::string anchor = "at-" + std::to_string(quantity_line) + "-" + std::to_string(quantity_column);
    // The visible text names the place of the unit itself, while the target is the enclosing
    // quantity.
    EXPECT_NE(page.find("<a href=\"#" + anchor + "\">(line " + std::to_string(line) + ", column " + std::to_string(column) + ")</a>"),
              std::string::npos);
    // The link works only if an element with this id is on the page, so both ends are checked.
    EXPECT_NE(page.find("id=\"" + anchor + "\""), std::string::npos);
    EXPECT_NE(page.find("id=\"at-" + std::to_string(list_line) + "-" + std::to_string(list_column) + "\""), std::string::npos);
    EXPECT_NE(page.find("Unit &lt;b&gt;furlong&lt;/b&gt; is not D-SI"), std::string::npos);
    EXPECT_NE(page.find("<li class=\"sev-warning\"><span class=\"badge\">practice warning</span><code>DCC-DATES</code> Dates are old</li>"),
              std::string::npos);
}

TEST(CertificatePage, ShowsSignatureStates) {
    // The signature in the fixture is merely counted as long as the caller passes no verification
    // results.
    EXPECT_NE(page_of(FIXTURE_CERTIFICATE).find("1 signature, not verified here."), std::string::npos);
    PageOptions options;
    // The closing flag decides the class expected below: true gives "state ok", false gives "state
    // bad". The signer's name contains angle brackets to test escaping here too.
    options.signatures = {{"valid", "CN=Erika <Muster>", "2024-03-05T10:00:00Z", true},
                          {"invalid: the digest does not match", "CN=Someone", "", false}};
    const std::string page = page_of(FIXTURE_CERTIFICATE, options);
    EXPECT_NE(page.find("<td><span class=\"state ok\">valid</span></td><td>CN=Erika &lt;Muster&gt;</td><td>2024-03-05T10:00:00Z</td>"),
              std::string::npos);
    EXPECT_NE(page.find("<span class=\"state bad\">invalid: the digest does not match</span>"), std::string::npos);
    // A certificate without a signature gets no signature section at all, not an empty one.
    EXPECT_EQ(page_of(replaced(FIXTURE_CERTIFICATE, "<ds:Signature/>", "")).find("id=\"signatures\""), std::string::npos);
}

// Hostile texts, XML-escaped as a certificate would carry them, in every
// kind of place the page copies text from.
TEST(CertificatePage, EscapesEverythingTakenFromTheCertificate) {
    // The parser turns the escapes back into real markup characters, so the page has to escape
    // them anew. The last text instead carries control characters, which XML 1.0 allows, and which
    // must be gone from the page.
    const char* hostile[] = {
        "&lt;script&gt;alert(1)&lt;/script&gt;",
        "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;",
        "'&gt;&lt;img src=x onerror=alert(1)&gt;",
        "]]&gt;&lt;svg onload=alert(1)&gt;",
        "&lt;![CDATA[&lt;style&gt;body{display:none}&lt;/style&gt;]]&gt;",
        "bell\x7f\xC2\x85\xC2\x9Fnel",
    };
    const char* places[] = {
        "Messschieber",             // a text
        "SN-4711",                  // a plain value
        "9.81",                     // a table cell
        "\\degreecelsius",          // a unit (and an axis label)
        "Bezugswert",               // a column head and a plot label
        "../report.txt",            // a file name
        "text/plain",               // a file's type
        "laboratory",               // a fact of the identity
    };
    // Six texts in eight places give 48 pages. replaced() changes the first occurrence only and
    // fails the test if a place has vanished from the fixture.
    for (const char* text : hostile) {
        for (const char* place : places) {
            const std::string page = page_of(replaced(FIXTURE_CERTIFICATE, place, text));
            // The search is for "<style>body" and not "<style", because the page has style rules
            // of its own.
            for (const char* markup : {"<script", "<img", "<svg onload", "<style>body", "<![CDATA["})
                EXPECT_EQ(page.find(markup), std::string::npos) << text << " in " << place;
            for (const char* control : {"\x7f", "\xC2\x85", "\xC2\x9F"})
                EXPECT_EQ(page.find(control), std::string::npos) << place;
            // The edit may alter how many plots are drawn, so no fixed number is expected:
            // whatever svg elements exist must be the page's own plots.
            EXPECT_EQ(count(page, "<svg"), count(page, "<svg class=\"plot\""));
        }
    }
    // An attribute value may not carry anything into the page's markup.
    const std::string page = page_of(replaced(FIXTURE_CERTIFICATE, "lang=\"en\">Comparison",
                                              "lang=\"&quot; onmouseover=&quot;alert(1)\">Comparison"));
    // Stricter than escaping: a language value of this form must not reach the page in any shape,
    // not even with its quotes escaped.
    EXPECT_EQ(page.find("onmouseover"), std::string::npos);
}

// A certificate with `rows` values sharing one long uncertainty.
std::string with_shared_uncertainty(int rows, const std::string& uncertainty) {
    // For 3 rows this gives "0 1 2 ". Only the deviation gets the new values; the other quantities
    // of the list keep their three.
    std::string values;
    for (int i = 0; i < rows; ++i) values += std::to_string(i) + " ";
    return replaced(replaced(FIXTURE_CERTIFICATE, "1.5 -0.5 2.25", values), "0.4 0.5 0.6", uncertainty);
}

TEST(CertificatePage, WritesALongSharedUncertaintyOnceInsteadOfPerRow) {
    // Long enough to make repetition obvious: 5000 digits in each of 2000 rows would add 10
    // million characters.
    const std::string long_uncertainty(5000, '7');
    const std::string page = page_of(with_shared_uncertainty(2000, long_uncertainty));
    EXPECT_EQ(count(page, long_uncertainty), 1u);
    // The note tells the reader that the single uncertainty applies to the whole column.
    EXPECT_NE(page.find("for every value"), std::string::npos);
    // Twice the rows, less than twice the page: it grows with the values, not faster.
    EXPECT_LT(page_of(with_shared_uncertainty(4000, long_uncertainty)).size(), 2 * page.size());
    // A short one stands in every row.
    EXPECT_EQ(count(page_of(with_shared_uncertainty(20, "0.25")), "\xC2\xB1\xC2\xA0" "0.25 (k = 2, 95\xC2\xA0%)"), 20u);
}

TEST(CertificatePage, NamesListsNestedTooDeeplyInsteadOfShowingThem) {
    std::string nested;
    // Each list holds a finished quantity and then the next list, so the lists nest directly in
    // one another, 300 deep. They are closed together by the second loop and stand before the
    // fixture's own list.
    for (int i = 0; i < 300; ++i) nested += "<dcc:list><dcc:quantity><si:real><si:value>1</si:value><si:unit>\\metre</si:unit></si:real></dcc:quantity>";
    for (int i = 0; i < 300; ++i) nested += "</dcc:list>";
    const std::string page = page_of(replaced(FIXTURE_CERTIFICATE, "<dcc:list>", nested + "<dcc:list>"));
    EXPECT_NE(page.find("(A list nested too deeply to be shown.)"), std::string::npos);
    // A loose bound: it proves that the descent stops early without fixing the exact depth in this
    // test.
    EXPECT_LT(count(page, "<div class=\"list\""), 40u);
}

TEST(CertificatePage, NamesFilesNestedTooDeeplyInDescriptionsOfFiles) {
    std::string nested;
    // The first loop opens each file up to its type, and the next one is placed in its
    // description; the second loop adds the data and closes from the inside out. "SA==" decodes to
    // the single byte "H".
    for (int i = 0; i < 50; ++i) nested += "<dcc:description><dcc:file><dcc:fileName>f</dcc:fileName><dcc:mimeType>t</dcc:mimeType>";
    for (int i = 0; i < 50; ++i) nested += "<dcc:dataBase64>SA==</dcc:dataBase64></dcc:file></dcc:description>";
    diagnostics::silence_all();
    const RenderedPage page =
        render_certificate(replaced(FIXTURE_CERTIFICATE, "<dcc:document>", "<dcc:document>" + nested), {});
    EXPECT_NE(page.html.find("(A file nested too deeply in descriptions of files to be shown.)"), std::string::npos);
    // Files beyond the limit are not handed over either, so the total equals the limit exactly.
    EXPECT_EQ(page.files.size(), static_cast<std::size_t>(MAX_FILE_NESTING));
}

TEST(CertificatePage, RefusesTextThatIsNoCertificate) {
    diagnostics::silence_all();
    // Well-formed and in the right namespace, but with the wrong root element; the next case
    // breaks off inside its first tag. Both must raise the same exception type.
    EXPECT_THROW(render_certificate("<dcc:list xmlns:dcc=\"https://ptb.de/dcc\"/>", {}), ValueError);
    EXPECT_THROW(render_certificate("<dcc:digitalCalibrationCertificate", {}), ValueError);
    EXPECT_THROW(render_certificate("", {}), ValueError);
}

TEST(CertificatePage, FindsTheNamespacesUnderAnyPrefix) {
    std::string xml = FIXTURE_CERTIFICATE;
    // The search resumes at the place just changed; the shorter prefix does not match there again,
    // so the loop ends.
    for (auto at = xml.find("dcc:"); at != std::string::npos; at = xml.find("dcc:", at)) xml.replace(at, 4, "c:");
    for (auto at = xml.find("si:"); at != std::string::npos; at = xml.find("si:", at)) xml.replace(at, 3, "q:");
    xml = replaced(xml, "xmlns:si=", "xmlns:q=");
    const std::string page = page_of(xml);
    EXPECT_NE(page.find("FIXTURE-001"), std::string::npos);
    // A cell value shows that the renamed elements are read down to the measured numbers, not just
    // in the identity part.
    EXPECT_NE(table_with(page, "Bezugswert").find("<td>30</td>"), std::string::npos);
}

}  // namespace
}  // namespace calyra::render
