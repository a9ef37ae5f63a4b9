/*
 * Checks how DccSchema turns certificates into JSON trees and back, first on a small test release
 * and then on the corpus certificates. The fixture lays the test release in the cache and builds a
 * schema for it; the tests decode the certificate file, change the text or the tree where a case
 * needs it, and compare the output or the error message exactly or by its start. Decoding,
 * encoding, fragments, extraction and refusals are covered in turn. The cache folder and the
 * prefix registry are shared between tests, so the releases are laid out before use and the
 * registry is reset where a fresh start matters.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "calyra/cache.h"
#include "calyra/dcc_schema.h"
#include "common/corpus_release.h"
#include "common/temp_dir.h"
#include "calyra/errors.h"
#include "support/json_big_integer.h"
#include "support/json_reader.h"
#include "support/json_writer.h"
#include "xml/prefix_registry.h"

namespace calyra {
namespace {

using Json = nlohmann::ordered_json;
using testing::read_file;

const std::string kData = std::string(CALYRA_TEST_DATA) + "/conversion/";

// The conversion test release in the cache, as the cache lays it out.
void lay_conversion_release(const std::string& version) {
    auto folder = cache_dir_path() / version;
    std::filesystem::create_directories(folder);
    // The fixture lays the release out again for each test, so the copy must be allowed to replace
    // a file left by the one before; by default copy_file fails on an existing target.
    std::filesystem::copy_file(kData + "si.xsd", folder / "si.xsd", std::filesystem::copy_options::overwrite_existing);
    std::string main = read_file(kData + "dcc.xsd");
    const std::string location = "schemaLocation=\"si.xsd\"";
    // The import is pointed at the full path of the copied si.xsd. The main schema file must
    // contain the location text exactly as written above, since replace throws std::out_of_range
    // when find returns npos.
    main.replace(main.find(location), location.size(), "schemaLocation=\"" + (folder / "si.xsd").string() + "\"");
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // the fixture builds a schema from the folder.
    std::ofstream(folder / "dcc.xsd", std::ios::binary) << main;
}

class Conversion : public ::testing::Test {
protected:
    void SetUp() override {
        // The files have to be in place before the schema object for this version is created.
        lay_conversion_release("8.2.0");
        schema = std::make_unique<DccSchema>("8.2.0");
    }
    std::string certificate() const { return read_file(kData + "certificate.xml"); }
    std::unique_ptr<DccSchema> schema;
};

// Expected texts, checked by hand against the certificate: arrays of one,
// "$" beside attributes, umlauts and a character beyond U+FFFF, empty
// elements, typed numbers and booleans, list types and an element of an
// unbound namespace under a wildcard.
TEST_F(Conversion, DecodesTheCertificateIntoTheDocumentForm) {
    // Compares the written text rather than trees, so member order, indentation and the form of
    // numbers count too.
    EXPECT_EQ(write_json(schema->to_dict(certificate())), read_file(kData + "certificate.json"));
}

// The expected output differs from the certificate file in form: no white space between elements,
// characters beyond ASCII as decimal references, and numbers in their plain form, so 0042 becomes
// 42. Children are grouped by name as the tree holds them, which puts the quantity "last" before
// the table although it follows it in the file. The unbound namespace, declared as x on its
// element there, is declared here at the root as ns3.
const char* const kCertificateXml =
    "<dcc:digitalCalibrationCertificate xmlns:dcc=\"https://example.org/dcc\" xmlns:ns3=\"urn:example:unbound\" "
    "xmlns:si=\"https://example.org/si\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:schemaLocation=\"https://example.org/dcc dcc.xsd\" schemaVersion=\"8.2.0\"><dcc:administrativeData "
    "refType=\"basic extra\"><dcc:name><dcc:content lang=\"de\">Pr&#252;fling f&#252;r &#214;lmessung &#128512;"
    "</dcc:content></dcc:name><dcc:receiptDate>2024-05-01</dcc:receiptDate><dcc:accredited>true</dcc:accredited>"
    "<dcc:itemCount>42</dcc:itemCount><dcc:fee>12.5</dcc:fee><dcc:sealed /><dcc:remark /></dcc:administrativeData>"
    "<dcc:measurementResults><dcc:measurementResult><dcc:name><dcc:content>Temperature</dcc:content></dcc:name>"
    "<dcc:data><dcc:quantity refType=\"first\"><si:real><si:value>20.0</si:value><si:unit>\\degreeCelsius</si:unit>"
    "</si:real></dcc:quantity><dcc:quantity><dcc:noQuantity>last</dcc:noQuantity></dcc:quantity><dcc:list "
    "tableDimension=\"1\"><dcc:quantity><si:realListXMLList><si:valueXMLList>1.0 2.5 1e-06</si:valueXMLList>"
    "<si:unitXMLList>\\metre \\second</si:unitXMLList></si:realListXMLList></dcc:quantity><dcc:list "
    "tableDimension=\"2\"><dcc:quantity><dcc:noQuantity>a &amp; b &lt; c</dcc:noQuantity></dcc:quantity>"
    "</dcc:list></dcc:list></dcc:data></dcc:measurementResult></dcc:measurementResults><dcc:comment><ns3:note "
    "ns3:level=\"2\">kept as text</ns3:note></dcc:comment></dcc:digitalCalibrationCertificate>";

TEST_F(Conversion, EncodesTheTreeBackIntoAnEquivalentValidDocument) {
    Json tree = schema->to_dict(certificate());
    std::string xml = schema->to_xml_string(tree);
    EXPECT_EQ(xml, kCertificateXml);
    EXPECT_TRUE(schema->is_valid(xml));
    // Closes the circle: decoding the encoded text must give the starting tree, so the differences
    // in form above lose no data.
    EXPECT_EQ(schema->to_dict(xml), tree);
}

TEST_F(Conversion, WritesTheProcessorsPrefixesWhateverTheTreeDeclares) {
    Json tree = schema->to_dict(certificate());
    // Offers a second prefix for the same namespace in two ways, in the tree and in the registry;
    // the output must still use dcc and leave out the declaration of d.
    tree["@xmlns:d"] = "https://example.org/dcc";
    xml::prefix_registry().register_namespace("d", "https://example.org/dcc");
    std::string xml = schema->to_xml_string(tree);
    EXPECT_TRUE(xml.starts_with("<dcc:digitalCalibrationCertificate xmlns:dcc=\"https://example.org/dcc\" "));
    EXPECT_EQ(xml.find("xmlns:d="), std::string::npos);
}

Json first_table(const Json& tree) {
    // Returns a copy, so callers can edit the table without touching the tree. The path must
    // exist, because operator[] on a const tree does not create missing members.
    return tree["dcc:measurementResults"]["dcc:measurementResult"][0]["dcc:data"]["dcc:list"][0];
}

TEST_F(Conversion, EncodesAFragmentWithoutTheReleaseDeclarations) {
    Json table = first_table(schema->to_dict(certificate()));
    table["@xmlns:dcc"] = "urn:other";  // the encoder sees the map's URI instead
    // Kept to show that encoding leaves the caller's table as it was, with the overridden
    // declaration still in it.
    const Json before = table;
    std::string xml = schema->to_xml_string(table, "dcc:list");
    EXPECT_EQ(table, before);
    EXPECT_EQ(xml,
              "<dcc:list tableDimension=\"1\"><dcc:quantity><si:realListXMLList><si:valueXMLList>1.0 2.5 1e-06"
              "</si:valueXMLList><si:unitXMLList>\\metre \\second</si:unitXMLList></si:realListXMLList>"
              "</dcc:quantity><dcc:list tableDimension=\"2\"><dcc:quantity><dcc:noQuantity>a &amp; b &lt; c"
              "</dcc:noQuantity></dcc:quantity></dcc:list></dcc:list>");
    // The fragment has no xmlns attributes at all, yet validation accepts it with the prefixes of
    // the release.
    EXPECT_TRUE(schema->is_valid(xml));
}

TEST_F(Conversion, DecodesAFragmentAtItsFirstSchemaPath) {
    // The mixed line ends and the indentation are there to show that white space between elements
    // leaves no trace in the tree. The namespace declarations come first in the result, before the
    // fragment's own attribute.
    std::string fragment =
        "<dcc:list tableDimension=\"3\">\r\n  <dcc:quantity>\n    <dcc:noQuantity>x</dcc:noQuantity>\n"
        "  </dcc:quantity>\n</dcc:list>\n";
    Json tree = schema->to_dict(fragment);
    EXPECT_EQ(write_json(tree),
              "{\n   \"@xmlns:dcc\": \"https://example.org/dcc\",\n   \"@xmlns:si\": \"https://example.org/si\",\n"
              "   \"@xmlns:xml\": \"http://www.w3.org/XML/1998/namespace\",\n"
              "   \"@xmlns:xs\": \"http://www.w3.org/2001/XMLSchema\",\n   \"@tableDimension\": 3,\n"
              "   \"dcc:quantity\": [\n      {\n         \"dcc:noQuantity\": \"x\"\n      }\n   ]\n}");
    EXPECT_EQ(schema->to_xml_string(tree, "dcc:list"),
              "<dcc:list tableDimension=\"3\"><dcc:quantity><dcc:noQuantity>x</dcc:noQuantity></dcc:quantity>"
              "</dcc:list>");
}

TEST_F(Conversion, RefusesFragmentNamesItCannotPlace) {
    struct Case {
        const char* element;
        const char* message;
    };
    // The cases follow the ways a name can fail: no prefix, a prefix the release does not know,
    // the root element, which is not accepted as a fragment name, and a known prefix with an
    // unknown local name.
    const Case cases[] = {
        {"list", "Invalid element provided. The element name must be defined with its namespace. E.G.: 'dcc:list' "
                 "or 'si:real'."},
        {"q:list", "Unknown namespace 'q' specified for the element for the schema version 8.2.0."},
        {"dcc:digitalCalibrationCertificate",
         "Element 'dcc:digitalCalibrationCertificate' is not considered within the rules of schema version 8.2.0."},
        {"dcc:nothing", "Element 'dcc:nothing' is not considered within the rules of schema version 8.2.0."},
    };
    for (const auto& c : cases) {
        try {
            schema->to_xml_string(Json::object(), std::string(c.element));
            // Reached only when nothing was thrown; without it a name that is wrongly accepted
            // would let the test pass.
            ADD_FAILURE() << "accepted " << c.element;
        } catch (const DccSchemaError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST_F(Conversion, NamesTheKeyPathOfAValueThatDoesNotFit) {
    Json tree = schema->to_dict(certificate());
    tree["dcc:administrativeData"]["dcc:itemCount"] = "many";
    try {
        schema->to_xml_string(tree);
        ADD_FAILURE() << "accepted a string for an integer";
    } catch (const DccSchemaError& error) {
        // The path in the message starts below the root element, whose name is not part of it.
        EXPECT_STREQ(error.what(), "The key 'dcc:administrativeData/dcc:itemCount' must be an integer, not a string.");
    }
}

TEST_F(Conversion, DecodingFailsOnContentTheSchemaDoesNotAllow) {
    std::string text = certificate();
    // The count 19 is the length of the searched text, 15 characters of tag and 4 digits, so the
    // closing tag stays and the document remains well-formed.
    text.replace(text.find("<dcc:itemCount>0042"), 19, "<dcc:itemCount>many");
    EXPECT_THROW(schema->to_dict(text), DccSchemaError);
    EXPECT_THROW(schema->to_dict("<dcc:list>\n<dcc:quantity>"), ValueError);  // not well-formed
}

TEST_F(Conversion, ExtractsEveryTableInDocumentOrder) {
    auto tables = schema->extract_elements(certificate(), "dcc:list");
    // The second table lies inside the first, so the count of 2 shows that the search goes on
    // within a match and reports the outer table first.
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0]["@tableDimension"], 1);
    EXPECT_EQ(tables[1]["@tableDimension"], 2);
    EXPECT_EQ(tables[1]["dcc:quantity"][0]["dcc:noQuantity"], "a & b < c");
}

TEST_F(Conversion, ExtractsTheRootAsTheWholeCertificate) {
    auto found = schema->extract_elements(certificate(), "dcc:digitalCalibrationCertificate");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["dcc:administrativeData"], schema->to_dict(certificate())["dcc:administrativeData"]);
}

TEST_F(Conversion, ExtractsNothingFromACertificateWithoutTables) {
    std::string text = certificate();
    // Both markers include the indentation of the certificate file. The table has to stand before
    // the quantity "last" there, otherwise end - start would wrap around and the erase would run
    // to the end of the text.
    auto start = text.find("        <dcc:list tableDimension=\"1\">");
    auto end = text.find("        <dcc:quantity>\n          <dcc:noQuantity>last");
    text.erase(start, end - start);
    EXPECT_TRUE(schema->extract_elements(text, "dcc:list").empty());
}

TEST_F(Conversion, RefusesToExtractFromAnInvalidCertificate) {
    std::string text = certificate();
    // The bad date lies outside the tables, so the refusal shows that the whole certificate is
    // validated before anything is extracted. The count 27 covers the 17 characters of the tag and
    // the 10 of the date.
    text.replace(text.find("<dcc:receiptDate>2024-05-01"), 27, "<dcc:receiptDate>yesterday");
    try {
        schema->extract_elements(text, "dcc:list");
        ADD_FAILURE() << "extracted from an invalid certificate";
    } catch (const DccSchemaError& error) {
        EXPECT_STREQ(error.what(),
                     "The provided XML source is not a valid DCC or it contain errors w.r.t. the XSD rules version "
                     "8.2.0");
    }
}

// The certificate with one text replaced.
std::string changed(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    // A missing text is reported here because the test would otherwise go on with an unchanged
    // certificate. ADD_FAILURE is used since the ASSERT macros return without a value and cannot
    // stand in a function that returns a string.
    if (at == std::string::npos) ADD_FAILURE() << "no '" << from << "' in the certificate";
    else text.replace(at, from.size(), to);
    return text;
}

// Must equal the text in the certificate file byte for byte, as changed() searches for it
// literally.
const char* const kComment = "<x:note xmlns:x=\"urn:example:unbound\" x:level=\"2\">kept as text</x:note>";

// What dcc2json makes of certificates that use more of the schema, and that
// json2dcc, in a process of its own (a fresh schema object and prefix
// registry), gives back a valid certificate from the JSON text, which
// decodes to the same text again. A namespace the release does not name
// comes back under a made-up "ns" prefix, so there only validity counts.
TEST_F(Conversion, CarriesWhatTheSchemaAllowsThroughJsonText) {
    struct Case {
        const char* rule;
        std::string certificate;
        const char* key;  // top-level member to compare
        // Null means that no member is compared in the loop; the case with the big integer uses
        // this and is checked after it.
        Json expected;
        bool same_json = true;
    };
    const Json real = {{"si:value", 1.0}, {"si:unit", "\\one"}};
    // In the first case real, constant, real comes back as two arrays by name, so the order
    // between different names is not kept, only the order within a name. The values 1 and 1.0 both
    // decode to 1.0, which is why both entries can equal the same object.
    const Case cases[] = {
        {"elements of a repeatable wildcard are arrays, also when single",
         changed(certificate(), kComment,
                 "<si:real><si:value>1</si:value><si:unit>\\one</si:unit></si:real><si:constant><si:value>2"
                 "</si:value><si:unit>\\one</si:unit></si:constant><si:real><si:value>1.0</si:value><si:unit>"
                 "\\one</si:unit></si:real>"),
         "dcc:comment",
         {{"si:real", {real, real}}, {"si:constant", {{{"si:value", 2.0}, {"si:unit", "\\one"}}}}}},
        {"untyped content below a wildcard repeats too", certificate(), "dcc:comment",
         {{"{urn:example:unbound}note", {{{"@{urn:example:unbound}level", "2"}, {"$", "kept as text"}}}}}},
        {"integers beyond 64 bits keep every digit",
         changed(certificate(), "tableDimension=\"2\"", "tableDimension=\"-000123456789012345678901234567890\""),
         "dcc:administrativeData", nullptr},
        {"a namespace declared below the root is declared at the top",
         changed(certificate(), kComment, "<e:extra xmlns:e=\"urn:e\" e:a=\"1\"><e:part>p</e:part></e:extra>"),
         "@xmlns:e", "urn:e", false},
    };
    for (const auto& c : cases) {
        Json tree = schema->to_dict(c.certificate);
        if (!c.expected.is_null()) {
            EXPECT_EQ(tree[c.key], c.expected) << c.rule << ": " << tree[c.key].dump();
        }
        std::string json = write_json(tree);
        // Clears prefixes left by decoding or by earlier tests, so that the encoding below can
        // rely only on the JSON text.
        xml::prefix_registry().reset();
        DccSchema fresh("8.2.0");
        std::string xml;
        // Fatal on purpose: after a throw xml would still be empty and the checks that follow
        // would say nothing about the rule.
        ASSERT_NO_THROW(xml = fresh.to_xml_string(read_json(json))) << c.rule;
        EXPECT_TRUE(fresh.processor().validation_issues(xml).empty()) << c.rule;
        if (c.same_json) {
            EXPECT_EQ(write_json(DccSchema("8.2.0").to_dict(xml)), json) << c.rule;
        }
    }
    // Index 2 is the big integer case, so a new case must not be put before it. Its leading zeros
    // are dropped, the sign and the other 30 digits stay, where a signed 64-bit integer ends at 19
    // digits.
    Json tree = schema->to_dict(cases[2].certificate);
    Json table = first_table(tree)["dcc:list"][0];
    EXPECT_EQ(json_big_integer_digits(table["@tableDimension"]), "-123456789012345678901234567890");
    // The digits are followed directly by a comma and have no quotes around them, so the value is
    // written as a JSON number and not as a string.
    EXPECT_NE(write_json(tree).find("\"@tableDimension\": -123456789012345678901234567890,"), std::string::npos);
}

TEST_F(Conversion, RefusesToDecodeWhatTheFormCannotCarryBack) {
    const std::pair<std::string, const char*> cases[] = {
        {changed(certificate(), "<dcc:receiptDate>",
                 "<dcc:receiptDate xsi:nil=\"true\">"),
         "The element '/dcc:digitalCalibrationCertificate/dcc:administrativeData/dcc:receiptDate' carries xsi:nil, "
         "but the schema does not let it be nil."},
    };
    for (const auto& [text, message] : cases) {
        try {
            schema->to_dict(text);
            ADD_FAILURE() << "decoded " << message;
        } catch (const DccSchemaError& error) {
            EXPECT_STREQ(error.what(), message);
        }
    }
}

// json2dcc writes nothing that is not a valid certificate of the release.
TEST_F(Conversion, NeverEncodesAnInvalidCertificate) {
    const Json tree = schema->to_dict(certificate());
    // This helper and the two after it each edit a copy, so every case differs from the valid tree
    // in one place only.
    auto without = [&](const char* key) {
        Json changed_tree = tree;
        changed_tree.erase(key);
        return changed_tree;
    };
    auto with_list = [&](Json values) {
        Json changed_tree = tree;
        changed_tree["dcc:measurementResults"]["dcc:measurementResult"][0]["dcc:data"]["dcc:list"][0]
                    ["dcc:quantity"][0]["si:realListXMLList"]["si:valueXMLList"] = std::move(values);
        return changed_tree;
    };
    auto with_text = [&](std::string text) {
        Json changed_tree = tree;
        changed_tree["dcc:administrativeData"]["dcc:remark"] = Json::array({"fine", std::move(text)});
        return changed_tree;
    };
    const std::string prefix = "The top-level object does not give a valid DCC for schema version 8.2.0: ";
    // Only the start of each message is given, because the detail after it comes from validation.
    // A missing part is reported at the root element, while a value that cannot be written names
    // its key path with indices. The text with U+0000 is built with the length 3, since a plain
    // literal would end at the null character and give just "a".
    const std::pair<Json, std::string> cases[] = {
        {without("dcc:measurementResults"), prefix + "[Element '/dcc:digitalCalibrationCertificate'] -> "},
        {Json{{"@schemaVersion", "8.2.0"}}, prefix + "[Element '/dcc:digitalCalibrationCertificate'] -> "},
        {with_list(Json::array({1.0, std::nan("")})),
         "The key 'dcc:measurementResults/dcc:measurementResult[0]/dcc:data/dcc:list[0]/dcc:quantity[0]/"
         "si:realListXMLList/si:valueXMLList' does not give a valid DCC for schema version 8.2.0: "},
        {with_text(std::string("a\0b", 3)),
         "The character U+0000 cannot be written in an XML document (key 'dcc:administrativeData/dcc:remark[1]')."},
    };
    for (const auto& [data, message] : cases) {
        try {
            schema->to_xml_string(data);
            ADD_FAILURE() << "encoded " << message;
        } catch (const DccSchemaError& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with(message)) << error.what();
        }
    }
}

// Every corpus certificate goes XML -> JSON text -> XML -> JSON text: the
// two JSON texts are identical and the XML in between is valid.
TEST(CorpusConversion, CertificatesRoundTripThroughJsonText) {
    for (const char* version : {"3.1.1", "3.1.2"}) testing::lay_corpus_release(cache_dir_path() / version, version);
    for (const auto& [name, version] : testing::CORPUS_CERTIFICATES) {
        DccSourceContent source(testing::certificates_dir() / name);
        DccSchema schema(version);
        std::string first = write_json(schema.to_dict(source));
        // Encodes with the version the certificate itself states, not the one in the corpus table,
        // and with a new schema object, so nothing carries over from the decoding.
        std::string xml = DccSchema(*source.get_schema_version()).to_xml_string(read_json(first));
        auto findings = schema.validate_dcc(xml);
        EXPECT_TRUE(findings.empty()) << name << ": " << (findings.empty() ? "" : findings[0]);
        EXPECT_EQ(write_json(schema.to_dict(xml)), first) << name;
    }
}

TEST(CorpusConversion, ExtractsEveryQuantityListOfACertificate) {
    testing::lay_corpus_release(cache_dir_path() / "3.1.2", "3.1.2");
    const auto path = testing::certificates_dir() / "dcc_gp_humidity_v1.0.xml";
    const std::string text = read_file(path);
    const std::string tag = "<si:realListXMLList>";
    std::size_t expected = 0;
    // Counts the opening tags in the raw text, which gives a number that does not depend on the
    // extraction. It finds only tags written without attributes.
    for (auto at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) ++expected;
    DccSchema schema("3.1.2");
    auto lists = schema.extract_elements(DccSourceContent(path), "si:realListXMLList");
    // Stops the test on a wrong count, so that front() below is not called when the extraction
    // wrongly comes back empty.
    ASSERT_EQ(lists.size(), expected);
    // A list type must decode to an array of floating-point numbers, not to one string with spaces
    // in it.
    EXPECT_TRUE(lists.front()["si:valueXMLList"].is_array());
    EXPECT_TRUE(lists.front()["si:valueXMLList"][0].is_number_float());
}

}  // namespace
}  // namespace calyra
