/*
 * Runs the schema processor against a fixture schema, schemas written on the spot and laid-out
 * corpus releases, and checks what it reports. Many tests take the valid certificate, change a
 * piece of its text and compare the path, reason, value or position of the findings. Others cover
 * malformed text, fragments checked at a schema path, entity expansion, access to files and
 * network, the model used for decoding, and the errors raised for bad sources. Many tests share
 * one processor built on first use; those that need another schema or a changed namespace map
 * build their own.
 */
#include "xsd/schema_processor.h"

#include <gtest/gtest.h>

#include "common/corpus_release.h"
#include "common/http_server.h"
#include "common/temp_dir.h"
#include "common/text_edits.h"
#include "calyra/errors.h"

namespace calyra::xsd {
namespace {

using testing::replaced;

using testing::read_file;
using testing::TempDir;

const std::string kData = std::string(CALYRA_TEST_DATA) + "/schema/";
const std::string kDcc = "https://example.org/dcc";
const std::string kSi = "https://example.org/si";

// The static local is built on the first call and then shared by the tests of this process, which
// saves reading the schema again. It is handed out as const, so a test that wants to change the
// namespace map has to build its own processor. If the constructor throws, the next call tries
// again.
const SchemaProcessor& fixture_schema() {
    static SchemaProcessor processor({kData + "cert.xsd"});
    return processor;
}

// Each call reads the file again and returns a separate string, so a test may edit its copy
// without touching what another test sees.
std::string valid_document() { return read_file(kData + "cert_valid.xml"); }

// Puts each finding on its own line as path and reason. An empty result therefore means no
// findings, and a failed comparison prints what was found. Value and position are left out;
// outcome() further down includes them.
std::string outcome_of(const std::vector<ValidationIssue>& issues) {
    std::string all;
    for (const auto& issue : issues) all += issue.path + " | " + issue.reason + "\n";
    return all;
}

// These paths use the prefixes of the fixture schema. They serve both as expected paths of
// findings and, for the table, as the schema path at which a fragment is checked or a declaration
// is looked up.
const char* const kCore = "/dcc:digitalCalibrationCertificate/dcc:administrativeData/dcc:coreData";
const char* const kTable =
    "/dcc:digitalCalibrationCertificate/dcc:measurementResults/dcc:measurementResult/dcc:data/dcc:list";

TEST(SchemaProcessor, NamespaceMapFollowsTheMainSchemaRoot) {
    xml::NamespaceMap expected{{"xml", "http://www.w3.org/XML/1998/namespace"},
                               {"xs", "http://www.w3.org/2001/XMLSchema"},
                               {"dcc", kDcc},
                               {"si", kSi},
                               {"", ""}};
    EXPECT_EQ(fixture_schema().namespaces(), expected);
    EXPECT_EQ(fixture_schema().target_namespace(), kDcc);
}

// In the schema text the default namespace is declared before p, yet it is expected at the end of
// the map. The xml prefix is expected at the front although the schema does not declare it.
TEST(SchemaProcessor, DefaultNamespaceOfTheMainSchemaEndsTheMap) {
    TempDir dir;
    auto path = dir.write("plain.xsd",
                          "<schema xmlns=\"http://www.w3.org/2001/XMLSchema\" xmlns:p=\"urn:p\" "
                          "targetNamespace=\"urn:p\"><element name=\"a\" type=\"string\"/></schema>");
    SchemaProcessor processor({path.string()});
    xml::NamespaceMap expected{{"xml", "http://www.w3.org/XML/1998/namespace"},
                               {"p", "urn:p"},
                               {"", "http://www.w3.org/2001/XMLSchema"}};
    EXPECT_EQ(processor.namespaces(), expected);
    // This needs the local, non-const processor: the addition goes into the processor's own map,
    // as the next lookup shows by calling namespaces() again.
    processor.namespaces().add_if_absent("q", "urn:q");
    EXPECT_EQ(processor.namespaces().find("q"), "urn:q");
}

TEST(SchemaProcessor, GlobalElementsInDeclarationOrder) {
    std::vector<std::string> names;
    for (const auto* element : fixture_schema().model().global_elements()) names.push_back(element->name.text());
    // "note" is referenced before it is declared; declaration order still wins.
    EXPECT_EQ(names, (std::vector<std::string>{"{" + kDcc + "}digitalCalibrationCertificate", "{" + kDcc + "}orphan",
                                               "{" + kDcc + "}note"}));
    // A global element of the imported namespace can be found by its expanded name, although the
    // list compared above holds just the names of the main schema's namespace.
    EXPECT_TRUE(fixture_schema().model().find_global_element({kSi, "constant"}));
}

TEST(SchemaProcessor, ValidDocumentHasNoIssues) {
    EXPECT_TRUE(fixture_schema().validation_issues(valid_document()).empty());
}

// Each case swaps one piece of the valid certificate for another and expects exactly one finding.
// Several cases give no value at all, while an empty element gives an empty string, so the
// optional has to keep the two apart.
TEST(SchemaProcessor, IssuesCarryPathReasonAndValue) {
    struct Case {
        const char* from;
        const char* to;
        std::string path;
        std::string reason;
        std::optional<std::string> value;
    };
    // Where the fault lies decides the path. A bad text value is reported at its own element, a
    // bad attribute at the element carrying it, and a missing child at the parent: without
    // uniqueIdentifier the finding sits at coreData and names the next child,
    // beginPerformanceDate, as the one not expected.
    const Case cases[] = {
        {"2023-05-01", "2023-13-01", std::string(kCore) + "/dcc:beginPerformanceDate",
         "is not valid: the month must lie between 1 and 12.", "2023-13-01"},
        {"2023-05-01", "01.05.2023", std::string(kCore) + "/dcc:beginPerformanceDate",
         "is not a valid date or time.", "01.05.2023"},
        {">DE<", ">XX<", std::string(kCore) + "/dcc:countryCode",
         "is not one of the values the enumeration allows.", "XX"},
        {"<dcc:uniqueIdentifier>CERT-1</dcc:uniqueIdentifier>", "", kCore,
         "element 'dcc:beginPerformanceDate' is not expected here; expected here is 'dcc:uniqueIdentifier'; "
         "the content model is "
         "'(countryCode,uniqueIdentifier,beginPerformanceDate)'.",
         std::nullopt},
        {"tableDimension=\"1\"", "tableDimension=\"one\"", kTable,
         "attribute 'tableDimension': value 'one' is not a valid integer.", "one"},
        {"tableDimension=\"1\"", "tableDimension=\"1\" extra=\"x\"", kTable,
         "attribute 'extra' is not declared for element 'list'.", std::nullopt},
        {"<si:value>20.5</si:value>", "<si:value>warm</si:value>", std::string(kTable) + "/dcc:quantity/si:real/si:value",
         "holds a character that is not allowed in a number.", "warm"},
        {"<si:value>20.5</si:value>", "<si:value/>", std::string(kTable) + "/dcc:quantity/si:real/si:value",
         "the value is empty, but a number is required.", ""},
        {"<dcc:count>2</dcc:count>", "<dcc:count>-2</dcc:count>",
         "/dcc:digitalCalibrationCertificate/dcc:administrativeData/dcc:items/dcc:item/dcc:count",
         "is less than the minimum 0.", "-2"},
        {"1 2 3", "1 x 3", std::string(kTable) + "/dcc:list/dcc:quantity/si:list/si:valueXMLList",
         "holds a character that is not allowed in a number.", "1 x 3"},
        {"schemaVersion=\"9.0.0\"", "", "/dcc:digitalCalibrationCertificate",
         "attribute 'schemaVersion' is required but missing.", std::nullopt},
        // Start tags that also declare namespaces: findings name the attribute.
        {"schemaVersion=\"9.0.0\"", "schemaVersion=\"9.0\"", "/dcc:digitalCalibrationCertificate",
         "attribute 'schemaVersion': value '9.0' does not match the pattern '\\d+\\.\\d+\\.\\d+'.", "9.0"},
        {"tableDimension=\"1\"", "xmlns=\"\" tableDimension=\"\"", kTable,
         "attribute 'tableDimension': value '' is not a valid integer.", ""},
        // A reference to an ID the document lacks: where the attribute is.
        {"refType=\"basic\"", "itemRef=\"i9\"",
         "/dcc:digitalCalibrationCertificate/dcc:measurementResults/dcc:measurementResult/dcc:data/dcc:list/"
         "dcc:quantity",
         "ID attribute 'i9' is referenced but was never declared.", std::nullopt},
    };
    for (const auto& c : cases) {
        auto issues = fixture_schema().validation_issues(replaced(valid_document(), c.from, c.to));
        // The count must be asserted before issues[0] is read, since indexing an empty vector is
        // undefined. A failed assertion leaves the whole test, so the remaining cases are not run.
        ASSERT_EQ(issues.size(), 1u) << c.to;
        EXPECT_EQ(issues[0].path, c.path) << c.to;
        EXPECT_EQ(issues[0].reason, c.reason) << c.to;
        EXPECT_EQ(issues[0].value, c.value) << c.to;
    }
}

// The unknown element carries an attribute and a child that are undeclared as well. Neither may
// add a finding of its own, so one mistake in the document stays one line in the report.
TEST(SchemaProcessor, UnknownElementIsReportedOnceByItsParent) {
    auto issues = fixture_schema().validation_issues(
        replaced(valid_document(), "<dcc:count>2</dcc:count>", "<dcc:count>2</dcc:count><dcc:bogus x=\"1\"><y/></dcc:bogus>"));
    const std::string item = "/dcc:digitalCalibrationCertificate/dcc:administrativeData/dcc:items/dcc:item";
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].path, item);
    EXPECT_EQ(issues[0].reason, "element 'dcc:bogus' is not expected here; the content model is '(name,count?)'.");
    // The line is indented by 8 columns and the count element takes 24 characters, 11 for the
    // start tag, 1 for the digit and 12 for the end tag. The unknown element therefore starts at
    // column 8 + 24 + 1 = 33.
    EXPECT_EQ(issues[0].position, (xml::TextPosition{14, 33}));  // the element itself, not its parent
}

// A child that is not allowed where it stands is named as written, once,
// and placed at its own start tag, even among children sharing its name.
TEST(SchemaProcessor, ChildNotAllowedIsTheOneNamed) {
    const std::string item = "/dcc:digitalCalibrationCertificate/dcc:administrativeData/dcc:items/dcc:item";
    const std::string name = "<dcc:name><dcc:content>B</dcc:content></dcc:name>";
    struct Case {
        std::string added;  // after the item's name, on a line of its own
        std::string after_count;
        std::string reason;
        xml::TextPosition position;
    };
    const Case cases[] = {
        {"<name>Probe</name>", "", "element 'name' is not expected here; the content model is '(name,count?)'.",
         {14, 9}},
        {"<dcc:note>x</dcc:note>", "", "element 'dcc:note' is not expected here; the content model is '(name,count?)'.",
         {14, 9}},
        {"", name, "element 'dcc:name' is not expected here; the content model is '(name,count?)'.", {14, 33}},
    };
    for (const auto& c : cases) {
        std::string document = valid_document();
        // The search text runs across the line break and the indentation, which ties the edit to
        // the name directly before a count and leaves other dcc:name end tags alone. The
        // replacement keeps the count's start tag in place.
        if (!c.added.empty())
            document = replaced(document, "</dcc:name>\n        <dcc:count>", "</dcc:name>\n        " + c.added +
                                                                            "\n        <dcc:count>");
        if (!c.after_count.empty())
            document = replaced(document, "<dcc:count>2</dcc:count>", "<dcc:count>2</dcc:count>" + c.after_count);
        auto issues = fixture_schema().validation_issues(document);
        ASSERT_EQ(issues.size(), 1u) << c.reason << "\n" << outcome_of(issues);
        EXPECT_EQ(issues[0].path, item);
        EXPECT_EQ(issues[0].reason, c.reason);
        EXPECT_EQ(issues[0].position, c.position) << c.reason;
    }
}

// The processor finds references to IDs the document does not hold only
// once it is read, and lists them in an order of its own.
TEST(SchemaProcessor, DanglingReferencesComeInDocumentOrder) {
    const std::vector<std::string> ids = {"q7", "b2", "z0", "a9", "m4", "c1", "y8", "d3", "x5", "e6", "w0", "f1"};
    std::string quantities;
    for (const auto& id : ids)
        quantities += "<dcc:quantity itemRef=\"" + id +
                      "\"><si:real><si:value>1</si:value><si:unit>\\one</si:unit></si:real></dcc:quantity>";
    quantities += "<dcc:quantity itemRef=\"b2\"/>";  // the first reference counts
    // The search text includes the line break and indentation before the list's end tag, so the
    // new quantities go in after the last quantity of that list.
    const std::string document = replaced(valid_document(), "</dcc:quantity>\n          </dcc:list>",
                                          "</dcc:quantity>" + quantities + "\n          </dcc:list>");
    std::vector<std::string> expected;
    for (const auto& id : ids) expected.push_back("ID attribute '" + id + "' is referenced but was never declared.");
    // A fresh processor is built in each round, so an order that depends on the state of one
    // instance gets a second chance to show.
    for (int run = 0; run < 2; ++run) {
        SchemaProcessor processor({kData + "cert.xsd"});
        std::vector<std::string> reasons;
        // Other findings the added quantities may cause are passed over here, as the test is about
        // the references and their order.
        for (const auto& issue : processor.validation_issues(document))
            if (issue.reason.starts_with("ID attribute")) reasons.push_back(issue.reason);
        EXPECT_EQ(reasons, expected);
    }
}

// The rules of a document type declaration are not the schema's.
TEST(SchemaProcessor, DocumentTypeDeclarationsMakeNoFindings) {
    for (const char* doctype : {"<!DOCTYPE foo>", "<!DOCTYPE dcc:digitalCalibrationCertificate>",
                                "<!DOCTYPE foo [<!ELEMENT foo EMPTY>]>"}) {
        std::string document = replaced(valid_document(), "<dcc:digitalCalibrationCertificate",
                                        std::string(doctype) + "\n<dcc:digitalCalibrationCertificate");
        EXPECT_EQ(outcome_of(fixture_schema().validation_issues(document)), "") << doctype;
    }
}

// Renames the prefix throughout and adds a second item with a bad count. The path must use the
// document's own prefix c and not the schema's dcc. Just the item gets a number, because the other
// steps of the path have no sibling of the same name.
TEST(SchemaProcessor, PathsUsePrefixesAsWrittenAndPositionsOnlyAmongNamesakes) {
    std::string document = valid_document();
    document = replaced(document, "xmlns:dcc=", "xmlns:c=");
    // The declaration was renamed separately because it reads dcc= and not dcc:. Searching again
    // from the same place is enough and does end, since the inserted c: cannot match dcc: again.
    for (auto at = document.find("dcc:"); at != std::string::npos; at = document.find("dcc:", at))
        document.replace(at, 4, "c:");
    std::string second_item = "<c:item><c:name><c:content>Probe</c:content></c:name><c:count>x</c:count></c:item>";
    document = replaced(document, "</c:items>", second_item + "</c:items>");
    auto issues = fixture_schema().validation_issues(document);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].path, "/c:digitalCalibrationCertificate/c:administrativeData/c:items/c:item[2]/c:count");
}

TEST(SchemaProcessor, IssuesNameWhereTheirElementStarts) {
    struct Case {
        const char* from;
        const char* to;
        xml::TextPosition position;
    };
    const Case cases[] = {
        {">DE<", ">XX<", {7, 7}},
        // Characters, not bytes, and a start tag over two lines.
        {"<dcc:countryCode>DE", "<dcc:countryCode\n  x=\"\xc3\xa9\">DE", {7, 7}},
        {"      <dcc:countryCode>DE", "<!--\xc3\xa9\xf0\x9f\x99\x82--><dcc:countryCode>XX", {7, 10}},
        // A reference to an ID the document lacks is placed at the element
        // whose attribute makes it.
        {"refType=\"basic\"", "itemRef=\"i9\"", {23, 11}},
    };
    for (const auto& c : cases) {
        // Each edit has to cause exactly one finding, otherwise issues[0] might belong to
        // something other than the edited place. The second case shows that the start of the tag
        // counts, even when its attribute stands on the next line.
        auto issues = fixture_schema().validation_issues(replaced(valid_document(), c.from, c.to));
        ASSERT_EQ(issues.size(), 1u) << c.to;
        EXPECT_EQ(issues[0].position, c.position) << c.to << " " << issues[0].reason;
    }
    // A fragment's positions are those of its own text, not of the wrapped one.
    const std::string real = "<si:real xmlns:si=\"" + kSi + "\">";
    const std::string rest = "<si:value>x</si:value><si:unit>\\metre</si:unit></si:real>";
    // The si:real start tag is 43 characters long, 21 of markup and 22 of namespace address, so
    // what follows it on the same line starts at column 44. In the second fragment a line break
    // and two spaces put the value element at 2:3.
    for (const auto& [fragment, position] : {std::pair{real + rest, xml::TextPosition{1, 44}},
                                             std::pair{real + "\n  " + rest, xml::TextPosition{2, 3}}}) {
        auto issues = fixture_schema().validation_issues(fragment, std::string(kTable) + "/dcc:quantity/si:real");
        ASSERT_EQ(issues.size(), 1u) << fragment;
        EXPECT_EQ(issues[0].position, position) << fragment;
    }
}

// When the bad count is read, the second item has not come up yet. The number [1] therefore cannot
// be settled from the preceding siblings alone; the path has to take account of an item that
// follows later.
TEST(SchemaProcessor, FirstOfSeveralNamesakesIsNumberedToo) {
    std::string document = replaced(valid_document(), "<dcc:count>2</dcc:count>", "<dcc:count>two</dcc:count>");
    document = replaced(document, "</dcc:items>", "<dcc:item><dcc:name><dcc:content>B</dcc:content></dcc:name></dcc:item></dcc:items>");
    auto issues = fixture_schema().validation_issues(document);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].path,
              "/dcc:digitalCalibrationCertificate/dcc:administrativeData/dcc:items/dcc:item[1]/dcc:count");
}

TEST(SchemaProcessor, ReasonsStayOnOneLine) {
    // A line break in the content must survive in the value, which is the document's own text,
    // while the reason has to fit on one line of a report.
    auto issues = fixture_schema().validation_issues(replaced(valid_document(), ">DE<", ">D\nE<"));
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].value, "D\nE");
    EXPECT_EQ(issues[0].reason.find('\n'), std::string::npos);
    // The line breaks are written as character references because an XML parser turns literal ones
    // in an attribute into spaces. With references they reach the check as real line breaks, which
    // the quoted value could otherwise carry into the reason.
    issues = fixture_schema().validation_issues(
        replaced(valid_document(), "tableDimension=\"1\"", "tableDimension=\"&#10;x&#10;\""));
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].reason.find('\n'), std::string::npos) << issues[0].reason;
}

// The document holds two faults, a country code outside the enumeration and a text that is not a
// date. The callback returns false on the first finding, so it must not be called for the second.
TEST(SchemaProcessor, EarlyStopWhenTheCallerHasEnough) {
    std::string document = replaced(valid_document(), ">DE<", ">XX<");
    document = replaced(document, "2023-05-01", "never");
    int seen = 0;
    fixture_schema().validate(document, std::nullopt, [&](const ValidationIssue&) {
        ++seen;
        return false;
    });
    EXPECT_EQ(seen, 1);
}

TEST(SchemaProcessor, MalformedDocumentFailsWithLineAndColumn) {
    struct Case {
        std::string text;
        std::size_t line;
        std::optional<std::size_t> column;
    };
    const Case cases[] = {
        {replaced(valid_document(), "</dcc:digitalCalibrationCertificate>", ""), 37, std::nullopt},
        {"<dcc:a xmlns:dcc=\"" + kDcc + "\">\n  <dcc:b>\n</dcc:a>", 3, 3},
        {"", 1, std::nullopt},
        {"<a><b></a>", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        try {
            fixture_schema().validation_issues(c.text);
            // This records the failure and lets the loop go on with the next case, unlike FAIL(),
            // which would leave the test.
            ADD_FAILURE() << "no failure for " << c.text;
        } catch (const ParseError& e) {
            EXPECT_EQ(e.line, c.line) << e.what();
            if (c.column) {
                EXPECT_EQ(e.column, *c.column) << e.what();
            }
            // The message is put together again from the exception's own fields, so the text and
            // the fields cannot drift apart. This holds for the cases without a pinned column too.
            EXPECT_EQ(std::string(e.what()), "The XML text is not well-formed: line " + std::to_string(e.line) +
                                                 ", column " + std::to_string(e.column) + ": " + e.reason);
        }
    }
}

// What one validation gives, or the failure it ends in.
std::string outcome(const SchemaProcessor& processor, const std::string& document) {
    try {
        std::string all;
        for (const auto& issue : processor.validation_issues(document)) {
            all += issue.path + " | " + issue.reason + " | " + issue.value.value_or("-");
            if (issue.position) all += " @" + std::to_string(issue.position->line) + ":" +
                                       std::to_string(issue.position->column);
            all += "\n";
        }
        return all;
    } catch (const Error& e) {
        return std::string("failure: ") + e.what();
    }
}

// Readers are kept for the next document: nothing one document leaves
// behind (elements made up for undeclared names, prefixes, entities, a
// parse that failed halfway) may change what the next one gives.
TEST(SchemaProcessor, EachDocumentIsReadAfreshOnAReusedReader) {
    std::string undeclared =
        replaced(valid_document(), "<dcc:count>2</dcc:count>", "<dcc:count>2</dcc:count><dcc:bogus><y/></dcc:bogus>");
    std::string renamed = valid_document();
    renamed = replaced(renamed, "xmlns:dcc=", "xmlns:si2=");
    for (auto at = renamed.find("dcc:"); at != std::string::npos; at = renamed.find("dcc:", at))
        renamed.replace(at, 4, "si2:");
    renamed = replaced(renamed, ">DE<", ">XX<");
    // The order of the two edits matters: the name dcc must be free before si is renamed to it, or
    // two declarations of the same prefix would stand in the text. Afterwards the tags still say
    // dcc, but the prefix stands for the other namespace.
    std::string swapped = replaced(replaced(valid_document(), "xmlns:dcc=", "xmlns:tmp="), "xmlns:si=", "xmlns:dcc=");
    // The entity stands in for the country code and expands to XX, a value outside the
    // enumeration. The finding thus depends on a declaration that belongs to this document alone.
    std::string with_entity = replaced(valid_document(), "<dcc:digitalCalibrationCertificate",
                                       "<!DOCTYPE x [<!ENTITY land \"XX\">]>\n<dcc:digitalCalibrationCertificate");
    with_entity = replaced(with_entity, ">DE<", ">&land;<");
    // The order is part of the test. The undeclared element comes twice in a row and once more at
    // the end, the valid certificate follows both a renamed prefix and a parse that breaks off,
    // and the swapped prefixes come right after a document with the usual ones.
    const std::string documents[] = {
        undeclared, undeclared, renamed, valid_document(), swapped, with_entity,
        replaced(valid_document(), "</dcc:digitalCalibrationCertificate>", ""), valid_document(), undeclared,
    };
    SchemaProcessor reused({kData + "cert.xsd"});
    for (const auto& document : documents) {
        SchemaProcessor fresh({kData + "cert.xsd"});
        EXPECT_EQ(outcome(reused, document), outcome(fresh, document)) << document;
    }
    // Guards against an empty comparison: if both processors reported nothing, the loop would pass
    // without having tested undeclared names.
    EXPECT_NE(outcome(reused, undeclared).find("dcc:bogus"), std::string::npos);
}

// Each level refers ten times to the one below. Level 9 would expand to 10^9 copies of a
// three-letter text, about 3 billion characters from well under a kilobyte of input. Validation
// must end in a ValueError instead of building that text.
TEST(SchemaProcessor, EntityExpansionIsBounded) {
    std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY l0 \"lol\">\n";
    for (int level = 1; level <= 9; ++level) {
        bomb += "<!ENTITY l" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i) bomb += "&l" + std::to_string(level - 1) + ";";
        bomb += "\">\n";
    }
    bomb += "]>\n<dcc:note xmlns:dcc=\"" + kDcc + "\">&l9;</dcc:note>";
    try {
        fixture_schema().validation_issues(bomb);
        // Reaching this line means that validation returned normally. FAIL() leaves the test at
        // once, and since it reports without throwing by default, the handler below does not take
        // it for the expected error.
        FAIL() << "the entity bomb was expanded";
    } catch (const ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("exceeds the entity expansion bound"), std::string::npos) << e.what();
    }
}

// Three ways to pull in outside content are tried: an entity from a local file, an entity from a
// web address, and an external document type declaration. Findings and a ValueError are both
// accepted as the result; what counts is that the file's text does not turn up and the server gets
// no request.
TEST(SchemaProcessor, DocumentsReachNeitherFilesNorNetwork) {
    TempDir dir;
    auto secret = dir.write("secret.txt", "top secret");
    calyra::testing::LoopbackServer server;
    server.count_requests();
    // The pattern matches every GET path, so a request for either address would get an answer. The
    // answer declares x, the entity the documents refer to. Routes and counting are set up before
    // the server starts.
    server.server().Get(".*", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content("<!ENTITY x \"fetched\">", "application/xml-dtd");
    });
    server.start();
    const std::string root = "<dcc:note xmlns:dcc=\"" + kDcc + "\">&x;</dcc:note>";
    const std::string documents[] = {
        "<!DOCTYPE n [<!ENTITY x SYSTEM \"file://" + secret.string() + "\">]>" + root,
        "<!DOCTYPE n [<!ENTITY x SYSTEM \"" + server.url("/entity") + "\">]>" + root,
        "<!DOCTYPE n SYSTEM \"" + server.url("/dtd") + "\">" + root,
    };
    for (const auto& document : documents) {
        try {
            auto issues = fixture_schema().validation_issues(document);
            for (const auto& issue : issues) EXPECT_EQ(issue.reason.find("top secret"), std::string::npos);
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()).find("top secret"), std::string::npos);
        }
    }
    // Checked after all documents have run, so a single request from any of them makes the test
    // fail.
    EXPECT_EQ(server.requests(), 0);
}

// The served schema would declare the root element o, so fetching it could make the document
// acceptable. With no request made, the element stays unknown and is reported at the root.
TEST(SchemaProcessor, SchemasNamedByTheDocumentAreNotFetched) {
    calyra::testing::LoopbackServer server;
    server.count_requests();
    server.server().Get(".*", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:o\">"
                             "<xs:element name=\"o\"/></xs:schema>",
                             "application/xml");
    });
    server.start();
    std::string document = "<o:o xmlns:o=\"urn:o\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                           "xsi:schemaLocation=\"urn:o " + server.url("/o.xsd") + "\"/>";
    auto issues = fixture_schema().validation_issues(document);
    ASSERT_FALSE(issues.empty());
    EXPECT_EQ(issues[0].path, "/o:o");
    EXPECT_EQ(server.requests(), 0);
}

// Covers a fragment in order, a fragment with two faults, and a whole table. The second argument
// names the place in the schema whose declaration applies, written with the schema's prefixes.
TEST(SchemaProcessor, FragmentIsValidatedAtItsSchemaPath) {
    const std::string real_path = std::string(kTable) + "/dcc:quantity/si:real";
    const std::string declarations = " xmlns:si=\"" + kSi + "\" xmlns:dcc=\"" + kDcc + "\"";
    const std::string good = "<si:real" + declarations + "><si:value>1.5</si:value><si:unit>\\metre</si:unit></si:real>";
    EXPECT_TRUE(fixture_schema().validation_issues(good, real_path).empty());

    const std::string bad = "<si:real" + declarations + ">\n<si:value>x</si:value>\n</si:real>";
    auto issues = fixture_schema().validation_issues(bad, real_path);
    // The text x is not a number, and the si:unit that must follow the value is absent. The bad
    // value comes first because the lack of a unit cannot be known before the parent ends. The
    // paths start at the fragment's own root and do not repeat the schema path.
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].path, "/si:real/si:value");
    EXPECT_EQ(issues[0].value, "x");
    EXPECT_EQ(issues[1].path, "/si:real");  // the unit is missing

    // The table is the type that contains itself, so this path ends at the outer list while the
    // same declaration also serves for nested ones.
    const std::string table = "<dcc:list" + declarations + " tableDimension=\"2\"><dcc:quantity><si:real>"
                              "<si:value>1</si:value><si:unit>\\one</si:unit></si:real></dcc:quantity></dcc:list>";
    EXPECT_TRUE(fixture_schema().validation_issues(table, kTable).empty());
}

// The wrong end tag stands in the fragment's second line, and that is the line the error must
// give, whatever text surrounds the fragment while it is parsed.
TEST(SchemaProcessor, FragmentParseErrorsUseTheFragmentsOwnPositions) {
    const std::string fragment = "<si:real xmlns:si=\"" + kSi + "\">\n  <si:value>1</si:unit>\n</si:real>";
    try {
        fixture_schema().validation_issues(fragment, std::string(kTable) + "/dcc:quantity/si:real");
        FAIL();
    } catch (const ParseError& e) {
        EXPECT_EQ(e.line, 2u) << e.what();
    }
    // Two neighbouring elements would be fine inside a parent, but a fragment has to have a single
    // root. The second one must therefore end in a ParseError and not be taken as further content.
    EXPECT_THROW(fixture_schema().validation_issues("<si:real xmlns:si=\"" + kSi + "\"/><si:real/>",
                                                    std::string(kTable) + "/dcc:quantity/si:real"),
                 ParseError);
}

TEST(SchemaProcessor, ContentModelsForDecoding) {
    const SchemaModel& model = fixture_schema().model();
    const xml::NamespaceMap& ns = fixture_schema().namespaces();
    const ElementDeclaration* table = model.element_at_path(kTable, ns);
    ASSERT_TRUE(table && table->complex_type);
    const ComplexType& list_type = *table->complex_type;
    std::vector<std::string> children;
    // Writes each child as its name, then * if it can repeat and ? if it is optional. A child that
    // may be left out and may also repeat shows as both, as in list*?.
    for (const auto& child : list_type.children)
        children.push_back(child.element->name.local_name + (child.can_repeat ? "*" : "") +
                           (child.optional ? "?" : ""));
    EXPECT_EQ(children, (std::vector<std::string>{"name?", "list*?", "quantity*?"}));
    // The recursive table names its own type.
    EXPECT_EQ(list_type.find_child({kDcc, "list"})->element->complex_type, &list_type);
    ASSERT_EQ(list_type.attributes.size(), 1u);
    EXPECT_EQ(list_type.attributes[0].name.text(), "tableDimension");
    EXPECT_EQ(list_type.attributes[0].type->category, ValueCategory::integer);

    struct Case {
        std::string path;
        ValueCategory category;
        ValueCategory item_category;
        std::string builtin;
    };
    const std::string item = "/dcc:digitalCalibrationCertificate/dcc:administrativeData/dcc:items/dcc:item";
    // For a single value the item category equals the category. For a list the category is list,
    // while the item category and the built-in name describe one entry, here decimal and double.
    // The built-in type date falls under string, so the name is needed to tell dates from other
    // text.
    const Case cases[] = {
        {item + "/dcc:count", ValueCategory::integer, ValueCategory::integer, "nonNegativeInteger"},
        {std::string(kTable) + "/dcc:quantity/si:real/si:value", ValueCategory::decimal, ValueCategory::decimal,
         "double"},
        {std::string(kTable) + "/dcc:quantity/si:list/si:valueXMLList", ValueCategory::list, ValueCategory::decimal,
         "double"},
        {std::string(kCore) + "/dcc:countryCode", ValueCategory::string, ValueCategory::string, "string"},
        {std::string(kCore) + "/dcc:beginPerformanceDate", ValueCategory::string, ValueCategory::string, "date"},
    };
    for (const auto& c : cases) {
        const ElementDeclaration* element = model.element_at_path(c.path, ns);
        ASSERT_TRUE(element && element->simple_type) << c.path;
        EXPECT_EQ(element->simple_type->category, c.category) << c.path;
        EXPECT_EQ(element->simple_type->item_category, c.item_category) << c.path;
        EXPECT_EQ(element->simple_type->builtin, c.builtin) << c.path;
    }
    const ElementDeclaration* country = model.element_at_path(std::string(kCore) + "/dcc:countryCode", ns);
    EXPECT_EQ(country->simple_type->enumeration, (std::vector<std::string>{"DE", "FR", "GB"}));

    const ElementDeclaration* items = model.element_at_path(
        "/dcc:digitalCalibrationCertificate/dcc:administrativeData/dcc:items", ns);
    EXPECT_TRUE(items->complex_type->children.at(0).can_repeat);
    const ElementDeclaration* content = model.element_at_path(item + "/dcc:name/dcc:content", ns);
    // An element with text content and a complex type keeps its value type inside the complex
    // type, unlike the elements in the cases above, whose simple_type is set directly.
    EXPECT_EQ(content->complex_type->content, ContentKind::simple);
    EXPECT_EQ(content->complex_type->simple_type->category, ValueCategory::string);
    const ElementDeclaration* comment = model.element_at_path("/dcc:digitalCalibrationCertificate/dcc:comment", ns);
    // A wildcard is recorded as a flag and does not show up among the children, so an empty list
    // of children does not mean that the element must be empty.
    EXPECT_TRUE(comment->complex_type->any_element);
    EXPECT_TRUE(comment->complex_type->children.empty());
}

// The route maps each file name below /schemas/ to the fixture file of that name. The main schema
// refers to si.xsd by a relative name, so building succeeds when that name is resolved against the
// address the main schema came from.
TEST(SchemaProcessor, BuildsFromWebAddressesThroughOurClient) {
    calyra::testing::LoopbackServer server;
    server.server().Get("/schemas/(.*)", [&](const httplib::Request& request, httplib::Response& response) {
        response.set_content(read_file(kData + std::string(request.matches[1])), "application/xml");
    });
    server.start();
    SchemaProcessor processor({server.url("/schemas/cert.xsd")});
    EXPECT_TRUE(processor.validation_issues(valid_document()).empty());
}

// Uses the same tenfold nesting as the document test, but inside a schema. Its target namespace is
// the one the certificate schema imports, so it can be served in place of si.xsd. The entity is
// used in an annotation, which declares nothing, so the failure comes from the expansion and not
// from a faulty declaration.
std::string entity_bomb_schema() {
    std::string bomb = "<!DOCTYPE xs:schema [<!ENTITY l0 \"lol\">";
    for (int level = 1; level <= 9; ++level) {
        bomb += "<!ENTITY l" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i) bomb += "&l" + std::to_string(level - 1) + ";";
        bomb += "\">";
    }
    return bomb + "]><xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"https://example.org/si\">"
                  "<xs:annotation><xs:documentation>&l9;</xs:documentation></xs:annotation></xs:schema>";
}

// Sources that cannot be read or fetched must end in a RuntimeError, and sources that were read
// but are unusable as a schema in a DccSchemaError. Both are tried with the main schema and with
// one it imports.
TEST(SchemaProcessor, SourceFailures) {
    calyra::testing::LoopbackServer server;
    server.server().Get("/missing.xsd", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
    });
    server.server().Get("/imports-missing.xsd", [&](const httplib::Request&, httplib::Response& response) {
        // The import is redirected by editing the served text. The main schema arrives intact, and
        // the failure comes up only when the imported one is asked for.
        response.set_content(replaced(read_file(kData + "cert.xsd"), "\"si.xsd\"", "\"missing.xsd\""),
                             "application/xml");
    });
    server.server().Get("/imports-bomb.xsd", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(replaced(read_file(kData + "cert.xsd"), "\"si.xsd\"", "\"bomb.xsd\""),
                             "application/xml");
    });
    server.server().Get("/bomb.xsd", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(entity_bomb_schema(), "application/xml");
    });
    server.start();
    TempDir dir;
    auto broken = dir.write("broken.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                                          "<xs:element name=\"a\" type=\"xs:nothing\"/></xs:schema>");
    auto not_xml = dir.write("not_xml.xsd", "<xs:schema");
    auto bombed = dir.write("bomb.xsd", entity_bomb_schema());

    struct Case {
        std::string source;
        std::string message_part;
        bool schema_error;
    };
    // For the failed import the message must name the address of the imported schema and not that
    // of the main one, or the reader would look in the wrong place. A directory is treated like an
    // absent file: it cannot be read.
    const Case cases[] = {
        {server.url("/missing.xsd"), "'" + server.url("/missing.xsd") + "' could not be fetched: HTTP status 404",
         false},
        {server.url("/imports-missing.xsd"), "'" + server.url("/missing.xsd") + "' could not be fetched: HTTP status 404",
         false},
        {(dir / "absent.xsd").string(), "cannot be read", false},
        {dir.path().string(), "cannot be read", false},
        {broken.string(), "is not a valid XML schema", true},
        {not_xml.string(), "is not well-formed XML", true},
        {bombed.string(), "exceeds the entity expansion bound", true},
        {server.url("/imports-bomb.xsd"), "exceeds the entity expansion bound", true},
    };
    for (const auto& c : cases) {
        try {
            SchemaProcessor processor({c.source});
            ADD_FAILURE() << "built from " << c.source;
        } catch (const DccSchemaError& e) {
            EXPECT_TRUE(c.schema_error) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        } catch (const RuntimeError& e) {
            EXPECT_FALSE(c.schema_error) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
}

TEST(SchemaProcessor, LaterSourcesAddNamespaces) {
    TempDir dir;
    auto extra = dir.write("extra.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                                        "targetNamespace=\"urn:extra\"><xs:element name=\"x\" type=\"xs:int\"/>"
                                        "</xs:schema>");
    SchemaProcessor processor({kData + "cert.xsd", extra.string()});
    EXPECT_FALSE(processor.namespaces().has_uri("urn:extra"));  // the map is the main schema's
    // The value 1.5 breaks xs:int and 15 satisfies it. That the second document has no findings
    // shows that the element from the later source is known and its type applied.
    auto issues = processor.validation_issues("<e:x xmlns:e=\"urn:extra\">1.5</e:x>");
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].path, "/e:x");
    EXPECT_TRUE(processor.validation_issues("<e:x xmlns:e=\"urn:extra\">15</e:x>").empty());
}

// GoogleTest makes a new fixture object for each test, so every test lays its releases into a
// temporary directory of its own.
class CorpusSchemas : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(CorpusSchemas, CertificatesValidate) {
    for (const auto& c : calyra::testing::CORPUS_CERTIFICATES) {
        // Each release goes into a directory named after its version, and the returned path of the
        // main schema is the processor's source. The certificate is checked against the release it
        // names in the table.
        auto main = calyra::testing::lay_corpus_release(dir / c.version, c.version);
        SchemaProcessor processor({main.string()});
        std::string text = read_file(calyra::testing::certificates_dir() / c.file);
        auto issues = processor.validation_issues(text);
        // The message must test for emptiness itself, because issues[0] may be read only if there
        // is a finding.
        EXPECT_TRUE(issues.empty()) << c.file << ": " << (issues.empty() ? "" : issues[0].path + " " + issues[0].reason);
    }
}

TEST_F(CorpusSchemas, GlobalDeclarationOrderIsPinned) {
    auto main = calyra::testing::lay_corpus_release(dir / "3.1.2", "3.1.2");
    SchemaProcessor dcc({main.string()});
    std::vector<std::string> names;
    for (const auto* element : dcc.model().global_elements()) names.push_back(element->name.local_name);
    EXPECT_EQ(names, (std::vector<std::string>{"digitalCalibrationCertificate"}));

    // Loads the SI schema as the main source from the release laid out above, so that step must
    // come first. Its global elements are then listed in their own right, which they are not when
    // the certificate schema is the main one.
    SchemaProcessor si({(dir / "3.1.2" / "SI_Format.xsd").string()});
    names.clear();
    for (const auto* element : si.model().global_elements()) names.push_back(element->name.local_name);
    EXPECT_EQ(names, (std::vector<std::string>{"real", "constant", "complex", "realList", "realListXMLList",
                                               "complexList", "list", "hybrid", "expandedUnc", "coverageInterval",
                                               "covarianceMatrix", "ellipsoidalRegion", "rectangularRegion"}));
}

}  // namespace
}  // namespace calyra::xsd
