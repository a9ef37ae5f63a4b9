/*
 * Checks the findings that content validation reports for dates, units and tables in a
 * certificate, down to their exact wording and order. Most tests are rows of CheckCase:
 * certificate wraps the row's body in a root element, the validator runs on the text, and the
 * resulting lines are compared with those that line builds from a path and a reason. Separate
 * tests cover what such rows cannot express: shortened paths, source positions, text that is not
 * XML, dates relative to the current time and the silencing of the diagnostics channel. That
 * silencing outlives a single call, so the test for it resets the state before and after itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "calyra/content_validation.h"
#include "support/diagnostics.h"
#include "calyra/errors.h"

namespace calyra {
namespace {

using Lines = std::vector<std::string>;

// Start of the path of each finding in a document made by certificate. Bodies sit directly below
// the root, so the expected paths skip the levels a real certificate would have in between.
const std::string ROOT = "/dcc:digitalCalibrationCertificate";

// The body is inserted as it stands, so character references such as &#10; reach the XML parser
// and are resolved there. Both namespace prefixes are declared on the root, which lets bodies use
// dcc: and si: without declaring them again. The XML declaration has to remain the very first
// characters of the text.
std::string certificate(const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<dcc:digitalCalibrationCertificate xmlns:dcc="https://ptb.de/dcc" xmlns:si="https://ptb.de/si" schemaVersion="3.1.1">)" +
           body + "</dcc:digitalCalibrationCertificate>";
}

// Mirrors the validator's line format in one place, so a change of that format is made here and
// not in each case. The test for units with line breaks is an exception: it spells the prefix out
// itself.
std::string line(const std::string& path, const std::string& reason) {
    return "[Element '" + path + "'] -> " + reason;
}

struct CheckCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique within its suite instantiation; GoogleTest rejects other names when it
    // registers the tests.
    const char* name;
    std::string body;
    // The complete list in the order of reporting. An empty list means that the body must pass
    // without a finding.
    Lines expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of CheckCase. Without it a failing case would be shown as the raw bytes of the struct instead of
// its XML.
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.body; }

class ContentChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ContentChecks, GiveTheseLines) {
    // Whole vectors are compared, so an additional, missing or reordered line fails the case just
    // as a changed wording does.
    EXPECT_EQ(validate_dcc_content(certificate(GetParam().body)), GetParam().expected);
}

// Passed as the last argument of each instantiation to name tests after their case instead of by
// number. The lambda is generic, so it does not have to spell out GoogleTest's parameter info
// type.
auto case_name = [](const auto& info) { return std::string(info.param.name); };

// ---- dates

const std::string CORE = ROOT + "/dcc:coreData";

// A finding shows the calendar date as written: 2999-03-04T05:06:07.5+14:00 is still 3 March in
// UTC but is reported as 2999-03-04. Week dates are converted: ISO week 1 is the one with 4
// January, and in 2999 its Monday is 2998-12-31. Siblings of the same name get a zero-based index
// in the path, so the second receiptDate is [1], while an element without such siblings gets none.
// Attributes are checked too and end the path with /@ and their name.
INSTANTIATE_TEST_SUITE_P(
    Dates, ContentChecks,
    ::testing::Values(
        CheckCase{"NoDateUnitOrList", "<dcc:coreData><dcc:x>1</dcc:x></dcc:coreData>", {}},
        CheckCase{"PastDate", "<dcc:coreData><dcc:receiptDate>2020-01-15</dcc:receiptDate></dcc:coreData>", {}},
        CheckCase{"FutureDate",
                  "<dcc:coreData><dcc:receiptDate>2999-01-01</dcc:receiptDate></dcc:coreData>",
                  {line(CORE + "/dcc:receiptDate", "Provided date 2999-01-01 points to the future.")}},
        CheckCase{"FutureDateTimeShowsOnlyTheDate",
                  "<dcc:coreData><dcc:endPerformanceDate>2999-03-04T05:06:07.5+14:00</dcc:endPerformanceDate>"
                  "</dcc:coreData>",
                  {line(CORE + "/dcc:endPerformanceDate", "Provided date 2999-03-04 points to the future.")}},
        CheckCase{"FutureWeekDate",
                  "<dcc:coreData><dcc:receiptDate>2999-W01-1</dcc:receiptDate></dcc:coreData>",
                  {line(CORE + "/dcc:receiptDate", "Provided date 2998-12-31 points to the future.")}},
        CheckCase{"UnreadableDate",
                  "<dcc:coreData><dcc:receiptDate>15.01.2020</dcc:receiptDate></dcc:coreData>",
                  {line(CORE + "/dcc:receiptDate",
                        "The value '15.01.2020' is not an ISO 8601 date such as 2024-05-31, 20240531, 2024-W22-5 "
                        "or 2024-05-31T14:30:00+02:00.")}},
        CheckCase{"ImpossibleDate",
                  "<dcc:coreData><dcc:receiptDate>2021-02-29</dcc:receiptDate></dcc:coreData>",
                  {line(CORE + "/dcc:receiptDate",
                        "The value '2021-02-29' is not an ISO 8601 date: day 29 does not exist in 2021-02.")}},
        CheckCase{"EmptyDate",
                  "<dcc:coreData><dcc:receiptDate/></dcc:coreData>",
                  {line(CORE + "/dcc:receiptDate", "The element is empty: it holds no date text.")}},
        CheckCase{"DateWithAttributes",
                  "<dcc:coreData><dcc:receiptDate kind=\"x\">2020-01-15</dcc:receiptDate></dcc:coreData>",
                  {line(CORE + "/dcc:receiptDate",
                        "The element holds no plain date text: it has attributes or child elements.")}},
        CheckCase{"SecondSiblingBad",
                  "<dcc:coreData><dcc:receiptDate>2020-01-15</dcc:receiptDate>"
                  "<dcc:receiptDate>yesterday</dcc:receiptDate></dcc:coreData>",
                  {line(CORE + "/dcc:receiptDate[1]",
                        "The value 'yesterday' is not an ISO 8601 date such as 2024-05-31, 20240531, 2024-W22-5 or "
                        "2024-05-31T14:30:00+02:00.")}},
        CheckCase{"DateAttribute",
                  "<dcc:coreData><dcc:x issueDate=\"2999-12-31\"/></dcc:coreData>",
                  {line(CORE + "/dcc:x/@issueDate", "Provided date 2999-12-31 points to the future.")}},
        CheckCase{"LowerCaseDateIsNotChecked", "<si:dateTime>never</si:dateTime><dcc:date>x</dcc:date>", {}},
        CheckCase{"DatesInCommentsAreNotChecked",
                  "<dcc:comment><dcc:receiptDate>soon</dcc:receiptDate></dcc:comment>",
                  {}},
        CheckCase{"PaddedDateIsTrimmed",
                  "<dcc:coreData><dcc:receiptDate>\n  2020-01-15\n</dcc:receiptDate></dcc:coreData>",
                  {}}),
    case_name);

// ---- tables

const std::string TABLE = ROOT + "/dcc:list";

// Takes the attributes as ready XML text, so one helper serves quantities with an index, with a
// refType, with both or, given an empty string, with neither. The si:real inside carries no unit,
// which keeps the unit check from adding findings to the table cases.
std::string quantity(const std::string& attributes) {
    return "<dcc:quantity " + attributes + "><si:real><si:value>1</si:value></si:real></dcc:quantity>";
}

// Content may hold further tables, which is how the nested cases are built. Attributes are again
// raw text, so a namespace declaration can be passed as well when the table itself is to be the
// root of a document.
std::string table(const std::string& attributes, const std::string& content) {
    return "<dcc:list " + attributes + ">" + content + "</dcc:list>";
}

// Findings come in a fixed order: number of indices, then lowest index, then repeats. With
// dimension 2 and the indices 2, 1, 2, three are found instead of two, the start is 1 because the
// lowest index counts and not the first, and both quantities with index 2 are named. Repeats count
// towards the number, so 0 and 0 satisfy dimension 2, and so do 0 and 2 despite the gap. An outer
// table also counts the quantities of tables nested in it, but a repeat found in both is reported
// once.
INSTANTIATE_TEST_SUITE_P(
    Tables, ContentChecks,
    ::testing::Values(
        CheckCase{"IndicesMatchDimension",
                  table(R"(tableDimension="2")", quantity(R"(index="0")") + quantity(R"(index="1")")),
                  {}},
        CheckCase{"IndicesStartAtOne",
                  table(R"(tableDimension="2")", quantity(R"(index="1")") + quantity(R"(index="2")")),
                  {line(TABLE, "Table indexes should start at 0, but the initial index found was 1.")}},
        CheckCase{"RepeatedIndex",
                  table(R"(tableDimension="2")", quantity(R"(index="0")") + quantity(R"(index="0")")),
                  {line(TABLE + "/dcc:quantity[0]", "Index 0 found in multiple quantities at the same table."),
                   line(TABLE + "/dcc:quantity[1]", "Index 0 found in multiple quantities at the same table.")}},
        CheckCase{"TooFewIndices",
                  table(R"(tableDimension="3")", quantity(R"(index="0")") + quantity(R"(index="1")")),
                  {line(TABLE, "The number of declared dimensions at the table (3) and the number of found "
                               "quantity indexes (2) do not match.")}},
        CheckCase{"AllThreeErrorsInOrder",
                  table(R"(tableDimension="2")",
                        quantity(R"(index="2")") + quantity(R"(index="1")") + quantity(R"(index="2")")),
                  {line(TABLE, "The number of declared dimensions at the table (2) and the number of found "
                               "quantity indexes (3) do not match."),
                   line(TABLE, "Table indexes should start at 0, but the initial index found was 1."),
                   line(TABLE + "/dcc:quantity[0]", "Index 2 found in multiple quantities at the same table."),
                   line(TABLE + "/dcc:quantity[2]", "Index 2 found in multiple quantities at the same table.")}},
        CheckCase{"GapsPass",
                  table(R"(tableDimension="2")", quantity(R"(index="0")") + quantity(R"(index="2")")),
                  {}},
        CheckCase{"RefTypeDeclaresDimensionAndIndices",
                  table(R"(refType="basic_12IndexTable")", quantity(R"(refType="basic_tableIndex10")")),
                  {line(TABLE, "The number of declared dimensions at the table (12) and the number of found "
                               "quantity indexes (1) do not match."),
                   line(TABLE, "Table indexes should start at 0, but the initial index found was 10.")}},
        CheckCase{"FlatAndCapitalisedRefTypes",
                  table(R"(refType="gp_table basic_3IndexFlatTable")",
                        quantity(R"(refType="basic_FlatTableIndex0")") + quantity(R"(refType="x basic_tableIndex1")") +
                            quantity(R"(refType="basic_TableIndex2 basic_tableIndex0")")),
                  {}},
        CheckCase{"FirstRefTypeOccurrenceCounts",
                  table(R"(refType="basic_1IndexTable basic_2IndexTable")", quantity(R"(index="0")")),
                  {}},
        CheckCase{"DeclaredWithoutIndexQuantities",
                  table(R"(tableDimension="2")", quantity(R"(refType="basic_measuredValue")") + quantity("")),
                  {line(TABLE, "The number of declared dimensions at the table (2) and the number of found "
                               "quantity indexes (0) do not match.")}},
        CheckCase{"DeclaredZeroWithoutQuantities", table(R"(tableDimension="0")", "<dcc:quantity/>"), {}},
        CheckCase{"UndeclaredTableIsNotChecked",
                  table(R"(refType="gp_table1")", quantity(R"(index="5")") + quantity(R"(index="5")")),
                  {}},
        CheckCase{"IndexAttributeBeforeRefType",
                  table(R"(tableDimension="1")", quantity(R"(index="1" refType="basic_tableIndex0")")),
                  {line(TABLE, "Table indexes should start at 0, but the initial index found was 1.")}},
        CheckCase{"TableDimensionBeforeRefType",
                  table(R"(tableDimension="1" refType="basic_2IndexTable")", quantity(R"(index="0")")),
                  {}},
        CheckCase{"SignsSpacesAndLeadingZeros",
                  table(R"(tableDimension=" +002 ")", quantity(R"(index=" 0")") + quantity(R"(index="+01 ")")),
                  {}},
        CheckCase{"NegativeIndex",
                  table(R"(tableDimension="2")", quantity(R"(index="0")") + quantity(R"(index="-1")")),
                  {line(TABLE, "Table indexes should start at 0, but the initial index found was -1.")}},
        CheckCase{"HugeDimension",
                  table(R"(tableDimension="123456789012345678901234567890")", quantity(R"(index="0")")),
                  {line(TABLE, "The number of declared dimensions at the table (123456789012345678901234567890) and "
                               "the number of found quantity indexes (1) do not match.")}},
        CheckCase{"OverlongNumbersAreShortenedInTheMiddle",
                  table("tableDimension=\"" + std::string(70, '9') + "\"",
                        quantity("index=\"1" + std::string(69, '0') + "\"")),
                  {line(TABLE, "The number of declared dimensions at the table (" + std::string(30, '9') + "\u2026" +
                                   std::string(30, '9') + ") and the number of found quantity indexes (1) do not match."),
                   line(TABLE, "Table indexes should start at 0, but the initial index found was 1" +
                                   std::string(29, '0') + "\u2026" + std::string(30, '0') + ".")}},
        CheckCase{"DimensionNotWhole",
                  table(R"(tableDimension="two")", quantity(R"(index="1")") + quantity(R"(index="1")")),
                  {line(TABLE, "The table dimension 'two' is not a whole number."),
                   line(TABLE, "Table indexes should start at 0, but the initial index found was 1."),
                   line(TABLE + "/dcc:quantity[0]", "Index 1 found in multiple quantities at the same table."),
                   line(TABLE + "/dcc:quantity[1]", "Index 1 found in multiple quantities at the same table.")}},
        CheckCase{"IndexNotWhole",
                  table(R"(tableDimension="2")", quantity(R"(index="0")") + quantity(R"(index="1.5")")),
                  {line(TABLE + "/dcc:quantity[1]", "The quantity index '1.5' is not a whole number."),
                   line(TABLE, "The number of declared dimensions at the table (2) and the number of found "
                               "quantity indexes (1) do not match.")}},
        CheckCase{"NestedTableCountsForTheOuterOneToo",
                  table(R"(tableDimension="1")",
                        quantity(R"(index="0")") + table(R"(tableDimension="1")", quantity(R"(index="0")"))),
                  {line(TABLE, "The number of declared dimensions at the table (1) and the number of found "
                               "quantity indexes (2) do not match."),
                   line(TABLE + "/dcc:quantity", "Index 0 found in multiple quantities at the same table."),
                   line(TABLE + "/dcc:list/dcc:quantity", "Index 0 found in multiple quantities at the same table.")}},
        CheckCase{"SharedIndicesOfANestedTableAreReportedOnce",
                  table(R"(tableDimension="2")",
                        quantity(R"(index="1")") +
                            table(R"(tableDimension="2")", quantity(R"(index="0")") + quantity(R"(index="0")"))),
                  {line(TABLE, "The number of declared dimensions at the table (2) and the number of found "
                               "quantity indexes (3) do not match."),
                   line(TABLE + "/dcc:list/dcc:quantity[0]", "Index 0 found in multiple quantities at the same table."),
                   line(TABLE + "/dcc:list/dcc:quantity[1]", "Index 0 found in multiple quantities at the same table.")}},
        CheckCase{"UnreadableIndexOfANestedTableIsReportedOnce",
                  table(R"(tableDimension="1")",
                        quantity(R"(index="0")") + table(R"(tableDimension="1")", quantity(R"(index="x")"))),
                  {line(TABLE + "/dcc:list/dcc:quantity", "The quantity index 'x' is not a whole number."),
                   line(TABLE + "/dcc:list", "The number of declared dimensions at the table (1) and the number of "
                                             "found quantity indexes (0) do not match.")}},
        CheckCase{"NestedTablesOfSiblingTablesEachReportTheirOwn",
                  table(R"(tableDimension="1")",
                        quantity(R"(index="0")") + table(R"(tableDimension="1")", quantity(R"(index="0")"))) +
                      table(R"(tableDimension="1")",
                            quantity(R"(index="0")") + table(R"(tableDimension="1")", quantity(R"(index="0")"))),
                  {line(TABLE + "[0]", "The number of declared dimensions at the table (1) and the number of found "
                                       "quantity indexes (2) do not match."),
                   line(TABLE + "[0]/dcc:quantity", "Index 0 found in multiple quantities at the same table."),
                   line(TABLE + "[0]/dcc:list/dcc:quantity", "Index 0 found in multiple quantities at the same table."),
                   line(TABLE + "[1]", "The number of declared dimensions at the table (1) and the number of found "
                                       "quantity indexes (2) do not match."),
                   line(TABLE + "[1]/dcc:quantity", "Index 0 found in multiple quantities at the same table."),
                   line(TABLE + "[1]/dcc:list/dcc:quantity", "Index 0 found in multiple quantities at the same table.")}},
        CheckCase{"UncheckedOuterTableLeavesTheInnerOneItsFindings",
                  table(R"(refType="gp_table")",
                        table(R"(tableDimension="1")", quantity(R"(index="3")") + quantity(R"(index="3")"))),
                  {line(TABLE + "/dcc:list", "The number of declared dimensions at the table (1) and the number of "
                                             "found quantity indexes (2) do not match."),
                   line(TABLE + "/dcc:list", "Table indexes should start at 0, but the initial index found was 3."),
                   line(TABLE + "/dcc:list/dcc:quantity[0]", "Index 3 found in multiple quantities at the same table."),
                   line(TABLE + "/dcc:list/dcc:quantity[1]", "Index 3 found in multiple quantities at the same table.")}},
        CheckCase{"TableNamedLikeACommentCountsWhatItHolds",
                  "<dcc:commentlist tableDimension=\"2\">" + quantity(R"(index="1")") +
                      table(R"(tableDimension="1")", quantity(R"(index="1")")) + "</dcc:commentlist>",
                  {line(ROOT + "/dcc:commentlist", "Table indexes should start at 0, but the initial index found was 1."),
                   line(ROOT + "/dcc:commentlist/dcc:quantity", "Index 1 found in multiple quantities at the same table."),
                   line(ROOT + "/dcc:commentlist/dcc:list/dcc:quantity",
                        "Index 1 found in multiple quantities at the same table.")}},
        CheckCase{"SiblingTables",
                  table(R"(tableDimension="1")", quantity(R"(index="0")")) +
                      table(R"(tableDimension="1")", quantity(R"(index="1")")),
                  {line(TABLE + "[1]", "Table indexes should start at 0, but the initial index found was 1.")}},
        CheckCase{"TextListsAreSkipped",
                  "<dcc:list>1 2 3</dcc:list><si:realListXMLList/>",
                  {}},
        CheckCase{"AttributesMakeATableOfText",
                  "<dcc:list tableDimension=\"1\">1 2 3</dcc:list>",
                  {line(TABLE, "The number of declared dimensions at the table (1) and the number of found "
                               "quantity indexes (0) do not match.")}}),
    case_name);

// ---- units

const std::string REAL = ROOT + "/si:real";
// Expected for an si:unit holding two units separated by a space. In an si:unitXMLList white space
// separates the entries instead, so the same text there would be two units and not a defect.
const std::string SPACES =
    "Given D-SI string contains spaces! If this is a space-separated list, please parse each unit separately. "
    "Removing spaces and assuming single unit.";

// Puts the unit at the path in REAL. The unit is passed as a whole element rather than as text, so
// that cases can also give an empty element or one with children.
std::string real(const std::string& unit_element) { return "<si:real><si:value>1</si:value>" + unit_element + "</si:real>"; }

// Elements are picked by a lower-case unit in their name: unitPhase and unitless are checked,
// nonSIUnit is not. In an XML list a wrong unit is reported once however often it occurs, so \metr
// \kelvin \metr gives a single line. The last case writes its table first, then the unit, then the
// date, and expects the findings as date, unit, table: they are grouped by check and do not follow
// the document.
INSTANTIATE_TEST_SUITE_P(
    Units, ContentChecks,
    ::testing::Values(
        CheckCase{"CorrectDsiUnit", real("<si:unit>\\metre\\per\\second</si:unit>"), {}},
        CheckCase{"ReferencePointUnit", real("<si:unit>km</si:unit>"), {}},
        CheckCase{"MarkedNonDsiUnit", real("<si:unit>|xyz</si:unit>"), {}},
        CheckCase{"UnknownIdentifier",
                  real("<si:unit>\\metr</si:unit>"),
                  {line(REAL + "/si:unit",
                        "The identifier \u00abmetr\u00bb does not match any D-SI units! Did you mean one of these "
                        "\u00ab\\metre\u00bb?")}},
        CheckCase{"MissingBaseUnit",
                  real("<si:unit>\\kilo</si:unit>"),
                  {line(REAL + "/si:unit", "This D-SI unit seems to be missing the base unit! \u00ab\\kilo\u00bb")}},
        CheckCase{"XmlListHoldsOneUnitPerValue",
                  "<si:realListXMLList><si:valueXMLList>1 2 3 4 5</si:valueXMLList>"
                  "<si:unitXMLList>\\kelvin \\kelvin \\kelvin \\kelvin \\kelvin</si:unitXMLList></si:realListXMLList>",
                  {}},
        CheckCase{"XmlListSeparatedByAnyXmlWhiteSpace",
                  "<si:unitXMLList> \\kelvin\t\\metre\n\\second\r\n\\kelvin </si:unitXMLList>",
                  {}},
        CheckCase{"XmlListUnitsAreCheckedEachOnce",
                  "<si:unitXMLList>\\metr \\kelvin \\metr</si:unitXMLList>",
                  {line(ROOT + "/si:unitXMLList",
                        "The identifier \u00abmetr\u00bb does not match any D-SI units! Did you mean one of these "
                        "\u00ab\\metre\u00bb?")}},
        CheckCase{"SpacesInASingleUnitAreADefect",
                  real("<si:unit>\\metre \\second</si:unit>"),
                  {line(REAL + "/si:unit", SPACES)}},
        CheckCase{"EveryNameWithUnit",
                  "<si:x><si:unitPhase>\\metr</si:unitPhase><dcc:unitless>\\kilo</dcc:unitless></si:x>",
                  {line(ROOT + "/si:x/si:unitPhase",
                        "The identifier \u00abmetr\u00bb does not match any D-SI units! Did you mean one of these "
                        "\u00ab\\metre\u00bb?"),
                   line(ROOT + "/si:x/dcc:unitless",
                        "This D-SI unit seems to be missing the base unit! \u00ab\\kilo\u00bb")}},
        CheckCase{"EmptyUnit",
                  real("<si:unit/>"),
                  {line(REAL + "/si:unit", "The element is empty: it holds no unit text.")}},
        CheckCase{"UnitWithChildren",
                  real("<si:unit><si:x>\\metre</si:x></si:unit>"),
                  {line(REAL + "/si:unit", "The element holds no plain unit text: it has attributes or child elements.")}},
        CheckCase{"UnitsInCommentsAreNotChecked", "<dcc:comment><si:unit>\\metr</si:unit></dcc:comment>", {}},
        CheckCase{"CapitalUnitIsNotChecked", "<dcc:nonSIUnit>furlong</dcc:nonSIUnit>", {}},
        CheckCase{"ChecksRunDatesUnitsTables",
                  table(R"(tableDimension="2")", quantity(R"(index="0")")) + real("<si:unit>\\kilo</si:unit>") +
                      "<dcc:receiptDate>2999-01-01</dcc:receiptDate>",
                  {line(ROOT + "/dcc:receiptDate", "Provided date 2999-01-01 points to the future."),
                   line(REAL + "/si:unit", "This D-SI unit seems to be missing the base unit! \u00ab\\kilo\u00bb"),
                   line(TABLE, "The number of declared dimensions at the table (2) and the number of found "
                               "quantity indexes (1) do not match.")}}),
    case_name);

// Every finding is one line: control characters in the values a reason
// quotes are written out.
INSTANTIATE_TEST_SUITE_P(
    OneLine, ContentChecks,
    ::testing::Values(
        CheckCase{"LineBreaksInADate",
                  "<dcc:receiptDate>2020-01-15&#10;12:00&#13;</dcc:receiptDate><dcc:issueDate>a&#9;b&#x85;c&#x2028;"
                  "</dcc:issueDate>",
                  {line(ROOT + "/dcc:receiptDate",
                        "The value '2020-01-15\\n12:00' is not an ISO 8601 date such as 2024-05-31, 20240531, "
                        "2024-W22-5 or 2024-05-31T14:30:00+02:00."),
                   line(ROOT + "/dcc:issueDate",
                        "The value 'a\\tb\\u0085c\\u2028' is not an ISO 8601 date such as 2024-05-31, 20240531, "
                        "2024-W22-5 or 2024-05-31T14:30:00+02:00.")}},
        CheckCase{"LineBreakInAnIndex",
                  table(R"(tableDimension="1")", quantity(R"(index="1&#10;2")")),
                  {line(TABLE + "/dcc:quantity", "The quantity index '1\\n2' is not a whole number."),
                   line(TABLE, "The number of declared dimensions at the table (1) and the number of found "
                               "quantity indexes (0) do not match.")}},
        CheckCase{"LineBreakInATableDimension",
                  table("tableDimension=\"&#13;x\"", ""),
                  {line(TABLE, "The table dimension '\\rx' is not a whole number.")}}),
    case_name);

// Builds nested elements as well as the paths expected for them, so that both sides of a
// comparison use the same step text. A count of zero or less gives an empty string.
std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

// Paths longer than any real certificate's are shown by their start and end,
// cut at steps where there are steps to cut at.
TEST(ContentValidation, OverlongPathsAreShownByTheirEnds) {
    const std::string reason = "The element is empty: it holds no date text.";
    // The full path would have 34 + 200 * 6 + 16 = 1250 characters. What is expected keeps ROOT
    // and 37 steps in front, 34 + 37 * 6 = 256 characters, and 104 steps with the receiptDate at
    // the end, 104 * 6 + 16 = 640. The 59 steps between them give way to a single ellipsis, and no
    // step is cut in half.
    std::string deep = repeated("<dcc:x>", 200) + "<dcc:receiptDate/>" + repeated("</dcc:x>", 200);
    EXPECT_EQ(validate_dcc_content(certificate(deep)),
              Lines{line(ROOT + repeated("/dcc:x", 37) + "/\u2026" + repeated("/dcc:x", 104) + "/dcc:receiptDate",
                         reason)});

    // A single step of 2005 characters, slash included. It is too long to be kept at either end,
    // so it is dropped whole and the ellipsis stands between the root and the receiptDate.
    std::string name = "dcc:" + std::string(2000, 'n');
    std::string long_name = "<" + name + "><dcc:receiptDate/></" + name + ">";
    EXPECT_EQ(validate_dcc_content(certificate(long_name)), Lines{line(ROOT + "/\u2026/dcc:receiptDate", reason)});
}

TEST(ContentValidation, RecordsCarryWhereTheirElementsStart) {
    // Written out by hand instead of with certificate, because the line breaks and the indentation
    // determine the positions expected below. Changing a line here means adjusting those numbers.
    const std::string text =
        "<?xml version=\"1.0\"?>\n"
        "<dcc:digitalCalibrationCertificate xmlns:dcc=\"https://ptb.de/dcc\" xmlns:si=\"https://ptb.de/si\">\n"
        "  <dcc:receiptDate>2999-01-01</dcc:receiptDate>\n"
        "  <dcc:x issueDate=\"2999-12-31\"/>\n"
        "  <dcc:list tableDimension=\"1\">\n"
        "    <dcc:quantity index=\"0\"/><dcc:quantity index=\"0\"/>\n"
        "  </dcc:list>\n"
        "  <si:unit>\\kilo</si:unit>\n"
        "</dcc:digitalCalibrationCertificate>\n";
    struct Expected {
        std::string path;
        std::size_t line, column;
    };
    const Expected expected[] = {{ROOT + "/dcc:receiptDate", 3, 3},   {ROOT + "/dcc:x/@issueDate", 4, 3},
                                 {ROOT + "/si:unit", 8, 3},           {ROOT + "/dcc:list", 5, 3},
                                 {ROOT + "/dcc:list/dcc:quantity[0]", 6, 5}, {ROOT + "/dcc:list/dcc:quantity[1]", 6, 30}};
    auto records = validate_dcc_content_records(text);
    // Fatal, because the loop runs over the records and uses the same index for the expected
    // array: an additional record would read past its end.
    ASSERT_EQ(records.size(), std::size(expected));
    Lines messages;
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].path(), expected[i].path);
        // Also fatal, since the next two lines dereference the optional position.
        ASSERT_TRUE(records[i].position().has_value()) << expected[i].path;
        EXPECT_EQ(records[i].position()->line, expected[i].line) << expected[i].path;
        EXPECT_EQ(records[i].position()->column, expected[i].column) << expected[i].path;
        messages.push_back(records[i].msg());
    }
    // Ties the two entry points together: the same text must give the same findings in the same
    // order, whether asked for as records or as plain lines.
    EXPECT_EQ(messages, validate_dcc_content(text)) << "the records' lines are the message lines";

    // The deeply nested document from the test of overlong paths. Its shortened path no longer
    // names every step, and the record is expected to come without a position.
    std::string deep = repeated("<dcc:x>", 200) + "<dcc:receiptDate/>" + repeated("</dcc:x>", 200);
    records = validate_dcc_content_records(certificate(deep));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].position().has_value()) << "an overlong path is not looked up";
}

TEST(ContentValidation, LineBreakInAUnitStaysOnOneLine) {
    // The two character references become a real line feed and the control character U+0085 once
    // the XML is parsed, so the unit text that is checked does contain line breaks.
    Lines findings = validate_dcc_content(certificate(real("<si:unit>\\metre&#10;\\secnd&#x85;</si:unit>")));
    EXPECT_FALSE(findings.empty());
    // Only the form of each line is checked, not its wording or how many there are. U+0085 counts
    // as a line break in Unicode and is the two bytes C2 85 in UTF-8, so it is searched for as a
    // sequence and not as a single character.
    for (const auto& finding : findings) {
        EXPECT_EQ(finding.find_first_of("\n\r"), std::string::npos) << finding;
        EXPECT_EQ(finding.find("\xC2\x85"), std::string::npos) << finding;
        EXPECT_TRUE(finding.starts_with("[Element '" + REAL + "/si:unit'] -> ")) << finding;
    }
}

TEST(ContentValidation, UnitElementsSilenceDiagnosticsForGood) {
    // Other tests validate units as well and may have silenced the channel earlier in the same
    // process. Without this reset the result would depend on the order in which the tests run.
    diagnostics::reset_silencing_for_tests();
    validate_dcc_content(certificate("<dcc:receiptDate>2020-01-01</dcc:receiptDate>"));
    EXPECT_FALSE(diagnostics::is_silenced()) << "a document without unit elements silenced the channel";

    // Has to exist before the validation below, since a warning sent earlier would not be recorded
    // and the check for an empty list would prove nothing.
    diagnostics::Capture capture;
    validate_dcc_content(certificate(real("<si:unit>\\metr</si:unit>")));
    EXPECT_TRUE(diagnostics::is_silenced());
    EXPECT_TRUE(capture.notices().empty()) << "the unit's warning reached the diagnostics channel";
    // Sent after validation has returned, to show that the silence lasts beyond the call and also
    // covers notices that have nothing to do with units.
    diagnostics::send(diagnostics::Category::Runtime, "later notice");
    EXPECT_TRUE(capture.notices().empty());
    // Leaves the channel open for whatever runs next in this process. The checks above are
    // non-fatal, so this line is reached even when one of them fails.
    diagnostics::reset_silencing_for_tests();
}

TEST(ContentValidation, FragmentPathsStartAtItsRoot) {
    // Here the table is the root element, so it has to declare the dcc prefix itself. The expected
    // path accordingly starts with /dcc:list and not with ROOT.
    std::string fragment = table(R"(xmlns:dcc="https://ptb.de/dcc" tableDimension="2")", quantity(R"(index="0")"));
    EXPECT_EQ(validate_dcc_content(fragment),
              (Lines{line("/dcc:list", "The number of declared dimensions at the table (2) and the number of found "
                                       "quantity indexes (1) do not match.")}));
}

TEST(ContentValidation, TextThatIsNotXmlFails) {
    try {
        // The argument is read as XML and never as the name of a file to open, so the expected
        // failure is a parse error at the first character and not a missing file.
        validate_dcc_content(std::string("no-such-file.xml"));
        // Reached only if nothing was thrown. An exception of another type is not caught here, and
        // GoogleTest reports it as a failure of its own.
        FAIL() << "a file name taken as text was decoded";
    } catch (const ValueError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "The XML text is not well-formed: line 1, column 1: invalid document structure");
    }
}

// The local wall-clock time `offset` from now, as ISO text.
std::string local_text(std::chrono::seconds offset, const char* format) {
    // The offset is added before the conversion to calendar fields, so a step across midnight, a
    // month or a year comes out right: 60 seconds after 23:59:30 is 00:00:30 on the next day.
    std::time_t moment = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + offset);
    std::tm parts{};
    // The reentrant POSIX form fills the caller's struct instead of a static one shared with other
    // callers.
    localtime_r(&moment, &parts);
    // Room for the longest format used here, 19 characters as in 2024-05-31T14:30:00 plus the
    // terminating null. When a result does not fit, strftime returns 0 and leaves the contents
    // unspecified, so a longer format needs a larger buffer.
    char buffer[32];
    std::strftime(buffer, sizeof buffer, format, &parts);
    return buffer;
}

TEST(ContentValidation, TodayIsNotInTheFutureButLaterToday) {
    // A date without a time must pass on the day itself. If midnight goes by before the validation
    // runs, the date lies in the past and passes as well.
    std::string today = local_text(std::chrono::seconds{0}, "%Y-%m-%d");
    EXPECT_EQ(validate_dcc_content(certificate("<dcc:receiptDate>" + today + "</dcc:receiptDate>")), Lines{});

    // A minute ahead; its own date is the one shown, even just before midnight.
    std::string soon = local_text(std::chrono::seconds{60}, "%Y-%m-%dT%H:%M:%S");
    // The text carries no UTC offset and was made from local time, so the case relies on such
    // times being read as local. The 60 seconds leave the validation time to run before the moment
    // has passed. The first 10 characters are the date part, which is all that the finding shows.
    EXPECT_EQ(validate_dcc_content(certificate("<dcc:receiptDate>" + soon + "</dcc:receiptDate>")),
              Lines{line(ROOT + "/dcc:receiptDate", "Provided date " + soon.substr(0, 10) + " points to the future.")});
}

}  // namespace
}  // namespace calyra
