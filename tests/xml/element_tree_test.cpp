#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "calyra/errors.h"
#include "xml/element_parser.h"
#include "xml/not_well_formed.h"
#include "xml/reading_bounds.h"
#include "xml/serializer.h"

namespace calyra::xml {
namespace {

const char* const DCC = "https://ptb.de/dcc";
const char* const SI = "https://ptb.de/si";

PrefixRegistry dcc_registry() {
    PrefixRegistry registry;
    registry.register_namespace("dcc", DCC);
    registry.register_namespace("si", SI);
    return registry;
}

TEST(ElementParser, KeepsNamesAttributesTextAndTails) {
    Element root = parse_element_tree(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!-- note -->\n"
        "<d:root xmlns:d=\"https://ptb.de/dcc\" xmlns:x=\"urn:x\" id=\"r\" x:a=\"1\">head"
        "<d:a>\xc3\xa4<![CDATA[<b>]]></d:a>tail a<?pi data?><d:b/>tail b</d:root>\n");
    EXPECT_EQ(root.expanded_name(), "{https://ptb.de/dcc}root");
    ASSERT_EQ(root.namespace_declarations.size(), 2u);
    EXPECT_EQ(root.namespace_declarations[0], (std::pair<std::string, std::string>{"d", DCC}));
    EXPECT_EQ(root.namespace_declarations[1], (std::pair<std::string, std::string>{"x", "urn:x"}));
    ASSERT_EQ(root.attributes.size(), 2u);
    EXPECT_EQ(root.attributes[0].local_name, "id");
    EXPECT_EQ(root.attributes[0].uri, "");
    EXPECT_EQ(root.attributes[1].uri, "urn:x");
    EXPECT_EQ(root.text, "head");
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].text, "\xc3\xa4<b>");
    EXPECT_EQ(root.children[0].tail, "tail a");
    EXPECT_EQ(root.children[1].tail, "tail b");
    EXPECT_EQ(root.tail, "");
}

TEST(ElementParser, AcceptsAByteOrderMarkAtTheStart) {
    EXPECT_EQ(parse_element_tree("\xef\xbb\xbf<r>x</r>").text, "x");
}

TEST(ElementParser, FindsDescendantsByName) {
    Element root = parse_element_tree(
        "<d:list xmlns:d=\"https://ptb.de/dcc\"><d:list id=\"1\"><d:list id=\"2\"/></d:list>"
        "<d:x/><d:list id=\"3\"/></d:list>");
    NamespaceMap map{{"dcc", DCC}};
    std::vector<std::string> ids;
    for (const Element* found : find_descendants(root, "dcc:list", map)) ids.push_back(found->attributes[0].value);
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(find_descendants(root, "{https://ptb.de/dcc}x").size(), 1u);
    EXPECT_TRUE(find_descendants(root, "x").empty());
    EXPECT_THROW(find_descendants(root, "si:real", map), ValueError);
}

struct BadXmlCase {
    const char* text;
    std::size_t line;
    std::size_t column;
};

TEST(ElementParser, ReportsTextThatIsNotWellFormedWithLineAndColumn) {
    const BadXmlCase cases[] = {
        {"<a>\n  <b>\n</a>", 3, 3},
        {"", 1, 1},
        {"<a>&undefined;</a>", 1, 15},
        {"<p:a/>", 1, 7},
    };
    for (const auto& c : cases) {
        try {
            parse_element_tree(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const NotWellFormed& error) {
            EXPECT_EQ(error.line, c.line) << c.text;
            EXPECT_EQ(error.column, c.column) << c.text;
            EXPECT_FALSE(error.reason.empty()) << c.text;
            EXPECT_EQ(std::string(error.what()), "The XML text is not well-formed: line " + std::to_string(c.line) +
                                                     ", column " + std::to_string(c.column) + ": " + error.reason);
        }
    }
}

TEST(ElementParser, NeverReadsExternalEntities) {
    testing::TempDir dir;
    auto secret = dir.write("secret.txt", "SECRET");
    std::string text = "<!DOCTYPE a [<!ENTITY s SYSTEM \"file://" + secret.string() + "\">]><a>&s;</a>";
    try {
        Element root = parse_element_tree(text);
        EXPECT_EQ(root.text.find("SECRET"), std::string::npos);
    } catch (const ValueError&) {
        // refusing the document is just as safe
    }
    std::string external_dtd = "<!DOCTYPE a SYSTEM \"file://" + secret.string() + "\"><a/>";
    EXPECT_NO_THROW(parse_element_tree(external_dtd));
}

TEST(ElementParser, BoundsEntityExpansion) {
    std::string text = "<!DOCTYPE a [<!ENTITY e0 \"xxxxxxxxxx\">";
    for (int i = 1; i < 10; ++i) {
        std::string previous = "&e" + std::to_string(i - 1) + ";";
        std::string repeated;
        for (int k = 0; k < 10; ++k) repeated += previous;
        text += "<!ENTITY e" + std::to_string(i) + " \"" + repeated + "\">";
    }
    text += "]><a>&e9;</a>";
    EXPECT_THROW(parse_element_tree(text), ValueError);
}

std::string nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<a>";
    for (int i = 0; i < depth; ++i) text += "</a>";
    return text;
}

TEST(ElementParser, KeepsTheOneNestingBound) {
    Element root = parse_element_tree(nested(MAX_NESTING_DEPTH));
    int depth = 1;
    for (const Element* element = &root; !element->children.empty(); element = &element->children.front()) ++depth;
    EXPECT_EQ(depth, MAX_NESTING_DEPTH);
    EXPECT_THROW(parse_element_tree(nested(MAX_NESTING_DEPTH + 1)), ReadingBoundExceeded);
}

struct SerializeCase {
    const char* rule;
    const char* input;
    const char* output;
};

TEST(Serializer, WritesTheFixedTextForm) {
    const SerializeCase cases[] = {
        {"declarations only on the root, ordered by prefix, before attributes",
         "<d:r xmlns:d=\"https://ptb.de/dcc\" xmlns:s=\"https://ptb.de/si\" a=\"1\"><s:real><d:x/></s:real></d:r>",
         "<dcc:r xmlns:dcc=\"https://ptb.de/dcc\" xmlns:si=\"https://ptb.de/si\" a=\"1\"><si:real><dcc:x /></si:real>"
         "</dcc:r>"},
        {"only namespaces in use are declared",
         "<d:r xmlns:d=\"https://ptb.de/dcc\" xmlns:s=\"https://ptb.de/si\"/>",
         "<dcc:r xmlns:dcc=\"https://ptb.de/dcc\" />"},
        {"unbound URIs numbered by the distinct URIs met before, xml never declared nor counted",
         "<u:r xmlns:u=\"urn:u\" xml:lang=\"de\">"
         "<d:x xmlns:d=\"https://ptb.de/dcc\" xmlns:v=\"urn:v\" v:a=\"1\"/></u:r>",
         "<ns0:r xmlns:dcc=\"https://ptb.de/dcc\" xmlns:ns0=\"urn:u\" xmlns:ns2=\"urn:v\" xml:lang=\"de\">"
         "<dcc:x ns2:a=\"1\" /></ns0:r>"},
        {"well-known xsi prefix", "<r xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\" i:type=\"t\"/>",
         "<r xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"t\" />"},
        {"a prefix only an xsi:type value uses stays declared where it was",
         "<d:r xmlns:d=\"https://ptb.de/dcc\" xmlns:q=\"https://ptb.de/dcc\" xmlns:s=\"urn:unused\">"
         "<d:x xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:t=\"urn:t\" i:type=\"q:a\"/>"
         "<d:y xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:t=\"urn:t\" i:type=\"t:b\"/></d:r>",
         "<dcc:r xmlns:dcc=\"https://ptb.de/dcc\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:q=\"https://ptb.de/dcc\"><dcc:x xmlns:t=\"urn:t\" xsi:type=\"q:a\" /><dcc:y xmlns:t=\"urn:t\" xsi:type=\"t:b\" />"
         "</dcc:r>"},
        {"text escapes &, < and > but not quotes", "<r>a &amp; b &lt; c &gt; d \"e\" 'f'</r>",
         "<r>a &amp; b &lt; c &gt; d \"e\" 'f'</r>"},
        {"attribute escapes quote, &, <, > and white space",
         "<r a=\"&quot;&amp;&lt;&gt;'&#13;&#10;&#9;\"/>", "<r a=\"&quot;&amp;&lt;&gt;'&#13;&#10;&#09;\" />"},
        {"non-ASCII as decimal references, beyond U+FFFF as one",
         "<r a=\"\xc3\xa9\">M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x98\x80</r>",
         "<r a=\"&#233;\">M&#252;ller &#8364; &#128512;</r>"},
        {"white space between tags kept as it is", "<r>\n  <a>x</a>\n</r>", "<r>\n  <a>x</a>\n</r>"},
        {"empty text still an empty element", "<r><a></a></r>", "<r><a /></r>"},
        {"carriage return in text kept as a reference", "<r>a&#13;b</r>", "<r>a&#13;b</r>"},
    };
    PrefixRegistry registry = dcc_registry();
    for (const auto& c : cases) EXPECT_EQ(serialize(parse_element_tree(c.input), registry), c.output) << c.rule;
}

TEST(Serializer, WritesTheTailOfTheSerialisedElement) {
    Element root = parse_element_tree("<r><a>x</a>\n  after<b/></r>");
    EXPECT_EQ(serialize(root.children[0], dcc_registry()), "<a>x</a>\n  after");
}

TEST(Serializer, RefusesCharactersXmlCannotCarry) {
    Element root;
    root.local_name = "r";
    root.text = "bell \x07";
    EXPECT_THROW(serialize(root), ValueError);
    root.text = "bad \xff";
    EXPECT_THROW(serialize(root), ValueError);
}

TEST(Serializer, OutputParsesBackToTheSameTree) {
    const char* input =
        "<d:r xmlns:d=\"https://ptb.de/dcc\" xmlns:q=\"urn:q\" q:a=\"x&#10;y\">\xe2\x82\xac<d:x>1 &lt; 2</d:x>"
        "<q:y/>z</d:r>";
    PrefixRegistry registry = dcc_registry();
    std::string once = serialize(parse_element_tree(input), registry);
    Element again = parse_element_tree(once);
    EXPECT_EQ(again.attributes[0].value, "x\ny");
    EXPECT_EQ(again.text, "\xe2\x82\xac");
    EXPECT_EQ(again.children[0].text, "1 < 2");
    EXPECT_EQ(serialize(again, registry), once);
}

}  // namespace
}  // namespace calyra::xml
