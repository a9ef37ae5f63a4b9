#include "xml/schemaless_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "common/temp_dir.h"
#include "calyra/errors.h"

namespace calyra::xml {
namespace {

using Json = nlohmann::ordered_json;

struct DecodeCase {
    const char* name;
    std::string xml;
    std::string expected_json;
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.xml; }

class SchemalessDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(SchemalessDecode, GivesTheOrderedTree) {
    const auto& param = GetParam();
    Json decoded = read_schemaless(param.xml);
    // Compared as text so that key order counts too.
    EXPECT_EQ(decoded.dump(), Json::parse(param.expected_json).dump());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SchemalessDecode,
    ::testing::Values(
        DecodeCase{"RootWithTextOnly", "<dcc:x>abc</dcc:x>", R"({"dcc:x":"abc"})"},
        DecodeCase{"TextIsTrimmed", "<a>\n\t  2020-01-15 \r\n</a>", R"({"a":"2020-01-15"})"},
        DecodeCase{"InnerWhiteSpaceKept", "<a> \\metre  \\second </a>", R"({"a":"\\metre  \\second"})"},
        DecodeCase{"EmptyElementIsNull", "<a><b/><c></c><d>  \n </d></a>", R"({"a":{"b":null,"c":null,"d":null}})"},
        DecodeCase{"AttributesThenChildrenInDocumentOrder",
                   R"(<a z="1" y="2"><m>1</m><k>2</k></a>)", R"({"a":{"@z":"1","@y":"2","m":"1","k":"2"}})"},
        DecodeCase{"AttributeOnlyElement", R"(<a><q refType="basic_tableIndex0"/></a>)",
                   R"({"a":{"q":{"@refType":"basic_tableIndex0"}}})"},
        DecodeCase{"RepeatedChildrenFormOneListAtFirstPlace",
                   "<a><q>1</q><r>x</r><q/><q>3</q></a>", R"({"a":{"q":["1",null,"3"],"r":"x"}})"},
        DecodeCase{"PrefixesAreNotResolved",
                   R"(<a xmlns:p="urn:x" xmlns:s="urn:x"><p:u>1</p:u><s:u>2</s:u></a>)",
                   R"({"a":{"p:u":"1","s:u":"2"}})"},
        DecodeCase{"UndeclaredPrefixesAreAccepted", "<dcc:list><si:unit>\\metre</si:unit></dcc:list>",
                   R"({"dcc:list":{"si:unit":"\\metre"}})"},
        DecodeCase{"NamespaceDeclarationsAreLeftOut",
                   R"(<dcc:a xmlns="urn:d" xmlns:dcc="urn:dcc" schemaVersion="3.1.1"><b/></dcc:a>)",
                   R"({"dcc:a":{"@schemaVersion":"3.1.1","b":null}})"},
        DecodeCase{"NamespaceDeclarationsOnlyGiveText", R"(<dcc:a xmlns:dcc="urn:dcc">t</dcc:a>)",
                   R"({"dcc:a":"t"})"},
        DecodeCase{"CharacterDataBesideChildren", "<a>lead<b>1</b> tail </a>",
                   R"({"a":{"b":"1","#text":"lead tail"}})"},
        DecodeCase{"CharacterDataBesideAttributes", R"(<a><u x="1"> \metre </u></a>)",
                   R"({"a":{"u":{"@x":"1","#text":"\\metre"}}})"},
        DecodeCase{"CommentsAndInstructionsTakeNoPart",
                   "<?xml version=\"1.0\"?><!-- c --><a><?pi data?><!-- <b>1</b> -->20<!--x-->24</a>",
                   R"({"a":"2024"})"},
        DecodeCase{"ReferencesAndCdataAreText", "<a>&lt;&amp;&#x41;&#66;<![CDATA[<c>]]></a>", R"({"a":"<&AB<c>"})"},
        DecodeCase{"NumbersStayText", R"(<a n="2"><v>1.50</v><b>true</b></a>)",
                   R"({"a":{"@n":"2","v":"1.50","b":"true"}})"},
        DecodeCase{"DeclaredEncodingIsIgnoredForUtf8Text",
                   "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xc3\xa9\xe2\x82\xac</a>",
                   "{\"a\":\"\xc3\xa9\xe2\x82\xac\"}"},
        DecodeCase{"ByteOrderMarkIsSkipped", "\xef\xbb\xbf<a>x</a>", R"({"a":"x"})"},
        DecodeCase{"InternalEntitiesExpand", R"(<!DOCTYPE a [<!ENTITY e "hello">]><a>&e;</a>)", R"({"a":"hello"})"},
        DecodeCase{"AttributeValuesAreNotTrimmed", R"(<a d=" 2 "/>)", R"({"a":{"@d":" 2 "}})"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    std::string xml;
    std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.xml; }

class SchemalessFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SchemalessFailure, ThrowsValueErrorWithPlace) {
    const auto& param = GetParam();
    try {
        read_schemaless(param.xml);
        FAIL() << "no failure for: " << param.xml;
    } catch (const ValueError& error) {
        EXPECT_EQ(std::string(error.what()), param.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    NotWellFormed, SchemalessFailure,
    ::testing::Values(
        FailureCase{"FileNameTakenAsText", "cert.xml",
                    "The XML text is not well-formed: line 1, column 1: invalid document structure"},
        FailureCase{"EmptyText", "", "The XML text is not well-formed: line 1, column 1: invalid document structure"},
        FailureCase{"UnclosedRoot", "<a>\n<b></b>",
                    "The XML text is not well-formed: line 2, column 8: input ended before all started tags were "
                    "ended; last tag started is 'a'"},
        FailureCase{"MismatchedTag", "<a>\n  <b></c></a>",
                    "The XML text is not well-formed: line 2, column 8: expected end of tag 'b'"},
        FailureCase{"DuplicateAttribute", "<a x=\"1\" x=\"2\"/>",
                    "The XML text is not well-formed: line 1, column 12: attribute 'x' is already specified for "
                    "element 'a'"},
        FailureCase{"InvalidUtf8", "<a>\n<b>\xc3\xa9\xc3</b></a>",
                    "The XML text is not well-formed: line 2, column 5: the text is not valid UTF-8"},
        FailureCase{"EncodedSurrogate", "<a>\xed\xa0\x80</a>",
                    "The XML text is not well-formed: line 1, column 4: the text is not valid UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SchemalessSafety, ExternalEntityIsNotRead) {
    testing::TempDir dir;
    auto secret = dir.write("secret.txt", "TOP-SECRET");
    std::string xml = "<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + secret.string() + "\">]><a>&e;</a>";
    try {
        auto tree = read_schemaless(xml);
        EXPECT_EQ(tree.dump().find("TOP-SECRET"), std::string::npos);
    } catch (const ValueError& error) {
        EXPECT_EQ(std::string(error.what()).find("TOP-SECRET"), std::string::npos);
    }
}

TEST(SchemalessSafety, ExternalDtdIsNotLoaded) {
    testing::TempDir dir;
    auto dtd = dir.write("defs.dtd", "<!ENTITY e \"TOP-SECRET\">");
    std::string xml = "<!DOCTYPE a SYSTEM \"file://" + dtd.string() + "\"><a>x</a>";
    EXPECT_EQ(read_schemaless(xml).dump(), R"({"a":"x"})");
    // An entity that only the unread DTD defines is passed over.
    EXPECT_EQ(read_schemaless("<!DOCTYPE a SYSTEM \"file://" + dtd.string() + "\"><a>&e;</a>").dump(), R"({"a":null})");
}

TEST(SchemalessSafety, ExternalParameterEntityIsNotRead) {
    testing::TempDir dir;
    auto defs = dir.write("defs.ent", "<!ENTITY e \"TOP-SECRET\">");
    std::string xml = "<!DOCTYPE a [<!ENTITY % p SYSTEM \"file://" + defs.string() + "\"> %p;]><a>&e;</a>";
    try {
        auto tree = read_schemaless(xml);
        EXPECT_EQ(tree.dump().find("TOP-SECRET"), std::string::npos);
    } catch (const ValueError& error) {
        EXPECT_EQ(std::string(error.what()).find("TOP-SECRET"), std::string::npos);
    }
}

TEST(SchemalessSafety, EntityExpansionIsBounded) {
    auto repeated = [](const std::string& text, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += text;
        return out;
    };
    std::string billion_laughs = "<!DOCTYPE a [<!ENTITY e0 \"lol\">";
    for (int level = 1; level < 10; ++level)
        billion_laughs += "<!ENTITY e" + std::to_string(level) + " \"" + repeated("&e" + std::to_string(level - 1) + ";", 10) + "\">";
    billion_laughs += "]><a>&e9;</a>";
    const std::string big_entity = "<!DOCTYPE a [<!ENTITY big \"" + repeated("x", 100000) + "\">]>";
    struct Case {
        const char* name;
        std::string xml;
        const char* message_part;  // nullptr: read
    };
    const Case cases[] = {
        {"nested entities", billion_laughs, "exceeds the entity expansion bound"},
        {"one big entity used often", big_entity + "<a>" + repeated("&big;", 2000) + "</a>",
         "would make more than 1000000 characters of text (5 times the size of the text, at least 1000000)"},
        {"the same in an attribute", big_entity + "<a x=\"" + repeated("&big;", 20) + "\"/>",
         "exceeds the entity expansion bound"},
        {"within the bound", big_entity + "<a>" + repeated("&big;", 5) + "</a>", nullptr},
        {"many small expansions", "<!DOCTYPE a [<!ENTITY s \"s\">]><a>" + repeated("&s;", 20000) + "</a>",
         "entity expansions"},
    };
    for (const auto& c : cases) {
        try {
            read_schemaless(c.xml);
            EXPECT_EQ(c.message_part, nullptr) << c.name;
        } catch (const ValueError& error) {
            ASSERT_NE(c.message_part, nullptr) << c.name << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos) << error.what();
        }
    }
}

TEST(SchemalessSafety, NestingIsBounded) {
    auto nested = [](int depth) {
        std::string xml;
        for (int i = 0; i < depth; ++i) xml += "<a>";
        for (int i = 0; i < depth; ++i) xml += "</a>";
        return xml;
    };
    EXPECT_NO_THROW(read_schemaless(nested(MAX_NESTING_DEPTH)));
    try {
        read_schemaless(nested(MAX_NESTING_DEPTH + 1));
        FAIL() << "nesting beyond the bound was accepted";
    } catch (const ValueError& error) {
        EXPECT_NE(std::string(error.what()).find("exceeds the nesting bound: elements nest more than 5000 levels deep"), std::string::npos);
    }
}

}  // namespace
}  // namespace calyra::xml

namespace calyra::xml {
namespace {

TEST(SchemalessPositions, ElementPathsFindTheStartOfTheirElement) {
    const std::string xml =
        "<?xml version=\"1.0\"?>\n"
        "<r>\n"
        "  <q i=\"0\"/><q\n"
        "     i=\"1\">\xc3\xa9<u>m</u></q>\r\n"
        "\t<s:t xmlns:s=\"urn:s\"><q/></s:t>\r"
        "<z/></r>";
    ElementPositions positions;
    read_schemaless(xml, &positions);
    struct Case {
        const char* path;
        std::optional<TextPosition> position;
    };
    const Case cases[] = {
        {"/r", TextPosition{2, 1}},
        {"/r/q[0]", TextPosition{3, 3}},
        {"/r/q[1]", TextPosition{3, 13}},
        {"/r/q[1]/@i", TextPosition{3, 13}},
        {"/r/q[1]/u", TextPosition{4, 13}},
        {"/r/s:t", TextPosition{5, 2}},
        {"/r/s:t/q", TextPosition{5, 23}},
        {"/r/z", TextPosition{6, 1}},
        {"/r/q", TextPosition{3, 3}},
        {"/r/q[2]", std::nullopt},
        {"/r/w", std::nullopt},
        {"/x", std::nullopt},
        {"", std::nullopt},
        {"/r/q[x]", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(positions.find(c.path), c.position) << c.path;
}

}  // namespace
}  // namespace calyra::xml
