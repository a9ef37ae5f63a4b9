/*
 * Tests the JSON form of a document in both directions: decode_to_json turns parsed XML into a
 * JSON tree by the types of a schema, and encode_from_json turns such a tree back into XML
 * elements. The fixture builds the schema in memory, and its decode() and encode() wrap the two
 * directions for the tests. Tables of cases fix the exact output or error text, and round trips
 * check that the directions fit together. The last test checks the text of decimals without the
 * fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "calyra/errors.h"
#include "support/json_big_integer.h"
#include "xml/element_parser.h"
#include "xml/serializer.h"
#include "xsd/json_decoder.h"
#include "xsd/json_encoder.h"
#include "xsd/typed_value.h"

namespace calyra::xsd {
namespace {

using Json = nlohmann::ordered_json;

const char* const T = "urn:t";
const char* const U = "urn:u";

// A small schema built by hand, shaped like a certificate:
//   t:root (@schemaVersion string, @count integer)
//     t:name string?, t:content* (text with @lang), t:value double,
//     t:amount decimal, t:flag boolean, t:values list of double,
//     t:item* (@id; t:label string, t:n integer), t:empty (empty),
//     t:extra (any element), t:mixed (mixed: t:b*)
//   u:note string (global, other namespace)
class JsonForm : public ::testing::Test {
protected:
    // Types come before the elements that use them, because the declarations hold plain pointers
    // to them. The model therefore has to keep each object it hands out at a fixed address while
    // more are added.
    void SetUp() override {
        auto& string_type = simple("string", ValueCategory::string);
        auto& integer_type = simple("integer", ValueCategory::integer);
        // double and decimal share one category, so the builtin name tells them apart when a
        // number is written: 1e-07 becomes 0.0000001 as a decimal, while 1e-06 keeps its exponent
        // in the list of doubles.
        auto& double_type = simple("double", ValueCategory::decimal);
        auto& decimal_type = simple("decimal", ValueCategory::decimal);
        auto& boolean_type = simple("boolean", ValueCategory::boolean);
        auto& double_list = simple("double", ValueCategory::list);
        // simple() has set the item category to list as well; this line makes the items numbers.
        double_list.item_category = ValueCategory::decimal;

        auto& content_type = model.add_complex_type();
        content_type.content = ContentKind::simple;
        content_type.simple_type = &string_type;
        content_type.attributes.push_back(attribute("lang", string_type));

        auto& item_type = model.add_complex_type();
        item_type.content = ContentKind::element_only;
        item_type.attributes.push_back(attribute("id", string_type));
        // The first flag lets the element repeat. It is true for the children marked * in the
        // sketch above the class, which decode to arrays even when there is just one.
        item_type.children.push_back({&element("label", &string_type), false, true});
        item_type.children.push_back({&element("n", &integer_type), false, true});

        auto& empty_type = model.add_complex_type();
        auto& extra_type = model.add_complex_type();
        extra_type.content = ContentKind::element_only;
        extra_type.any_element = true;
        extra_type.any_element_repeats = true;
        auto& mixed_type = model.add_complex_type();
        mixed_type.content = ContentKind::mixed;
        mixed_type.children.push_back({&element("b", &string_type), true, true});

        auto& root_type = model.add_complex_type();
        root_type.content = ContentKind::element_only;
        root_type.attributes.push_back(attribute("schemaVersion", string_type));
        root_type.attributes.push_back(attribute("count", integer_type));
        // The encoder writes children in the order of this list, whatever the order of the JSON
        // keys. t:value is the one nillable child, so one case can accept xsi:nil on it and
        // another refuse it on t:name.
        root_type.children = {
            {&element("name", &string_type), false, true},
            {&element("content", nullptr, &content_type), true, true},
            {&nillable(element("value", &double_type)), false, true},
            {&element("amount", &decimal_type), false, true},
            {&element("flag", &boolean_type), false, true},
            {&element("values", &double_list), false, true},
            {&element("item", nullptr, &item_type), true, true},
            {&element("empty", nullptr, &empty_type), false, true},
            {&element("extra", nullptr, &extra_type), false, true},
            {&element("mixed", nullptr, &mixed_type), false, true},
        };
        root = &element("root", nullptr, &root_type);
        model.add_global(root, true);
        // Built by hand because element() would put it into the namespace T.
        auto& note = model.add_element();
        note.name = {U, "note"};
        note.simple_type = &integer_type;
        model.add_global(&note, false);
        registry.register_namespace("t", T);
        registry.register_namespace("u", U);
    }

    SimpleType& simple(const char* builtin, ValueCategory category) {
        auto& type = model.add_simple_type();
        type.builtin = builtin;
        type.category = type.item_category = category;
        return type;
    }

    static AttributeDeclaration attribute(const char* name, const SimpleType& type) {
        AttributeDeclaration declaration;
        // Attributes belong to no namespace, so their JSON keys carry no prefix, as in @lang. The
        // declaration keeps the address of type, which must outlive it.
        declaration.name = {"", name};
        declaration.type = &type;
        return declaration;
    }

    static ElementDeclaration& nillable(ElementDeclaration& declaration) {
        declaration.nillable = true;
        return declaration;
    }

    ElementDeclaration& element(const char* name, const SimpleType* simple_type,
                                const ComplexType* complex_type = nullptr) {
        auto& declaration = model.add_element();
        declaration.name = {T, name};
        declaration.simple_type = simple_type;
        declaration.complex_type = complex_type;
        return declaration;
    }

    Json decode(const std::string& xml) {
        return decode_to_json(xml::parse_element_tree(xml), root, model, namespaces);
    }
    std::string encode(const Json& tree) {
        // Two separate sources of prefixes are at work: namespaces resolves those in the JSON
        // keys, and registry picks those of the written XML. A namespace the registry lacks gets a
        // generated prefix such as ns1.
        return xml::serialize(encode_from_json(tree, *root, model, namespaces), registry);
    }

    SchemaModel model;
    const ElementDeclaration* root = nullptr;
    xml::NamespaceMap namespaces{{"xml", "http://www.w3.org/XML/1998/namespace"}, {"t", T}, {"u", U}};
    xml::PrefixRegistry registry;
};

// Leaves the root open, so that a case can add its body and the end tag. The two declarations and
// the attribute become the first three keys of a decoded tree.
const char* const ROOT_OPEN = "<t:root xmlns:t=\"urn:t\" xmlns:u=\"urn:u\" schemaVersion=\"1.0.0\">";

TEST_F(JsonForm, DecodesEachRuleOfTheDocumentForm) {
    struct Case {
        const char* rule;
        std::string body;
        Json expected;  // members after the root's own keys
    };
    // In nlohmann's braces a list whose items are all pairs starting with a string becomes an
    // object, and other lists become arrays. One more pair of braces around an object thus gives
    // an array holding it, the form of a repeatable element. The literals with \x9f are split
    // because the e that follows would be read as another hex digit.
    const Case cases[] = {
        {"a repeatable element is an array even when single", "<t:content>x</t:content>",
         Json{{"t:content", {"x"}}}},
        {"text beside attributes under $", "<t:content lang=\"de\">Stra\xc3\x9f" "e</t:content>",
         Json{{"t:content", {{{"@lang", "de"}, {"$", "Stra\xc3\x9f" "e"}}}}}},
        {"attribute without text has no $", "<t:content lang=\"de\"/>", Json{{"t:content", {{{"@lang", "de"}}}}}},
        {"doubles become numbers", "<t:value> 1.50E2 </t:value>", Json{{"t:value", 150.0}}},
        {"decimals become numbers", "<t:amount>-0.000010</t:amount>", Json{{"t:amount", -1e-05}}},
        {"booleans in both spellings", "<t:flag>1</t:flag>", Json{{"t:flag", true}}},
        {"lists become arrays of typed items", "<t:values>1 2.5\n -3E-7</t:values>",
         Json{{"t:values", {1.0, 2.5, -3e-07}}}},
        {"an empty list is an empty array", "<t:values/>", Json{{"t:values", Json::array()}}},
        {"integers stay integers, elements keep order",
         "<t:item id=\"a\"><t:n>+007</t:n><t:label/></t:item>",
         Json{{"t:item", {{{"@id", "a"}, {"t:n", 7}, {"t:label", ""}}}}}},
        {"integers beyond 64 bits keep every digit",
         "<t:item><t:n>+000123456789012345678901234567890</t:n></t:item><t:item><t:n>-98765432109876543210</t:n>"
         "</t:item>",
         Json{{"t:item",
               {{{"t:n", json_big_integer("123456789012345678901234567890")}},
                {{"t:n", json_big_integer("-98765432109876543210")}}}}}},
        {"an empty element of complex type is null", "<t:empty/>", Json{{"t:empty", nullptr}}},
        {"wildcard content by its global declaration, else untyped; any of it may repeat",
         "<t:extra><u:note>12</u:note><x:y xmlns:x=\"urn:x\" a=\"1\">t<x:z/></x:y></t:extra>",
         Json{{"t:extra",
               {{"u:note", {12}}, {"{urn:x}y", {{{"@a", "1"}, {"$", "t"}, {"{urn:x}z", {nullptr}}}}}}}}},
        {"a repeated wildcard element becomes an array",
         "<t:extra><u:note>1</u:note><u:note>2</u:note></t:extra>", Json{{"t:extra", {{"u:note", {1, 2}}}}}},
        {"mixed content keeps its text under $", "<t:mixed>a<t:b>x</t:b>c</t:mixed>",
         Json{{"t:mixed", {{"$", "ac"}, {"t:b", {"x"}}}}}},
        {"a nil element has no value to type",
         "<t:value xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"true\"/>",
         Json{{"t:value", {{"@{http://www.w3.org/2001/XMLSchema-instance}nil", "true"}}}}},
        {"xml and xsi attributes are texts",
         "<t:name xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xml:lang=\"en\">n</t:name>",
         Json{{"t:name", {{"@xml:lang", "en"}, {"$", "n"}}}}},
    };
    for (const auto& c : cases) {
        Json expected = {{"@xmlns:t", T}, {"@xmlns:u", U}, {"@schemaVersion", "1.0.0"}};
        for (const auto& [key, value] : c.expected.items()) expected[key] = value;
        // Comparing the dumps checks the order of the keys and also tells 7 from 7.0, which are
        // equal as Json values.
        EXPECT_EQ(decode(std::string(ROOT_OPEN) + c.body + "</t:root>").dump(), expected.dump()) << c.rule;
    }
}

// A double written beyond the largest finite magnitude is infinity, as its
// lexical mapping says and validation reads it; a tiny one is zero.
TEST_F(JsonForm, DecodesSpecialDoubles) {
    // The largest double is about 1.8e308 and the smallest above zero about 4.9e-324, so 1e400
    // overflows and 1e-400 underflows.
    Json tree = decode(std::string(ROOT_OPEN) + "<t:values>INF -INF NaN 1e400 -1e400 1e-400</t:values></t:root>");
    // The items are read as doubles and not dumped, because dump() writes infinities and NaN alike
    // as null.
    EXPECT_EQ(tree["t:values"][0].get<double>(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(tree["t:values"][1].get<double>(), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(tree["t:values"][2].get<double>()));
    EXPECT_EQ(tree["t:values"][3].get<double>(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(tree["t:values"][4].get<double>(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(tree["t:values"][5].get<double>(), 0.0);
}

TEST_F(JsonForm, EncodesInContentModelOrderWithTypedTexts) {
    // The keys stand out of schema order: t:item comes before t:values here but after it in the
    // output, t:n precedes t:label, and @id follows both yet lands in the start tag.
    Json tree = {{"@xmlns:t", T},
                 {"@schemaVersion", "1.0.0"},
                 {"@count", 3},
                 {"t:item", {{{"t:n", 5}, {"t:label", "L"}, {"@id", "i"}}}},
                 {"t:values", {1e-06, 20.0, 3}},
                 {"t:amount", 1e-07},
                 {"t:value", std::numeric_limits<double>::infinity()},
                 {"t:content", {"plain", {{"$", "\xc3\xbc"}, {"@lang", "de"}}}},
                 {"t:empty", nullptr},
                 {"t:flag", false}};
    // In the list 1e-06 keeps its exponent, 20.0 its fraction, and the integer 3 gets none, while
    // the decimal 1e-07 is written out. The letter U+00FC becomes a reference with its decimal
    // code point, 252.
    EXPECT_EQ(encode(tree),
              "<t:root xmlns:t=\"urn:t\" schemaVersion=\"1.0.0\" count=\"3\"><t:content>plain</t:content>"
              "<t:content lang=\"de\">&#252;</t:content><t:value>INF</t:value><t:amount>0.0000001</t:amount>"
              "<t:flag>false</t:flag><t:values>1e-06 20.0 3</t:values><t:item id=\"i\"><t:label>L</t:label>"
              "<t:n>5</t:n></t:item><t:empty /></t:root>");
}

TEST_F(JsonForm, GivesBackAnEquivalentDocument) {
    // The numbers are spelled the way the encoder writes them. A spelling such as 1.50E2 would not
    // come back, since the tree holds the number 150.0 and not its text.
    const std::string document =
        std::string("<t:root xmlns:t=\"urn:t\" xmlns:u=\"urn:u\" schemaVersion=\"1.0.0\" count=\"2\">") +
        "<t:name>A &amp; B</t:name><t:content lang=\"de\">M\xc3\xbcller \xf0\x9f\x98\x80</t:content>"
        "<t:content>x</t:content><t:value>0.1</t:value><t:amount>12.5</t:amount><t:flag>true</t:flag>"
        "<t:values>1.0 2.0</t:values><t:item id=\"a\"><t:label>l</t:label><t:n>-1</t:n></t:item>"
        "<t:item><t:n>2</t:n></t:item><t:empty /><t:extra><u:note>3</u:note></t:extra>"
        "<t:mixed>m<t:b>b</t:b></t:mixed></t:root>";
    Json tree = decode(document);
    std::string encoded = encode(tree);
    // Differs from the input only in the characters beyond ASCII: U+00FC becomes 252 and U+1F600
    // becomes 128512, one reference for the whole code point rather than two for a surrogate pair.
    EXPECT_EQ(encoded,
              "<t:root xmlns:t=\"urn:t\" xmlns:u=\"urn:u\" schemaVersion=\"1.0.0\" count=\"2\">"
              "<t:name>A &amp; B</t:name><t:content lang=\"de\">M&#252;ller &#128512;</t:content>"
              "<t:content>x</t:content><t:value>0.1</t:value><t:amount>12.5</t:amount><t:flag>true</t:flag>"
              "<t:values>1.0 2.0</t:values><t:item id=\"a\"><t:label>l</t:label><t:n>-1</t:n></t:item>"
              "<t:item><t:n>2</t:n></t:item><t:empty /><t:extra><u:note>3</u:note></t:extra>"
              "<t:mixed>m<t:b>b</t:b></t:mixed></t:root>");
    EXPECT_EQ(decode(encoded), tree);
}

TEST_F(JsonForm, RefusesTreesThatDoNotFitTheSchema) {
    struct Case {
        Json tree;
        const char* message;
    };
    // Paths in these messages follow the JSON keys and count array items from 0. The trees declare
    // no prefixes: t resolves through the namespaces member, and q does not resolve. NaN is
    // refused for t:amount because a decimal has no such value, although a double has. The text
    // with U+0000 is built with its length, since it would otherwise end at the zero.
    const Case cases[] = {
        {Json{{"t:value", "1.5"}}, "The key 't:value' must be a number, not a string."},
        {Json{{"t:name", 5}}, "The key 't:name' must be a string, not an integer."},
        {Json{{"t:flag", "true"}}, "The key 't:flag' must be true or false, not a string."},
        {Json{{"t:values", 1.0}}, "The key 't:values' must be an array, not a number."},
        {Json{{"t:item", {{{"t:n", 1.5}}}}}, "The key 't:item[0]/t:n' must be an integer, not a number."},
        {Json{{"t:item", {{{"t:label", {{"t:x", 1}}}}}}},
         "The key 't:item[0]/t:label/t:x' names an element where the schema allows only text."},
        {Json{{"t:item", "text"}}, "The key 't:item' must be an object, not a string."},
        {Json{{"t:nothing", 1}}, "The key 't:nothing' names no element that the schema allows there."},
        {Json{{"q:name", "x"}}, "The key 'q:name' is not a name with a known prefix."},
        {Json{{"@other", "x"}}, "The key '@other' names no attribute that the schema allows there."},
        {Json{{"@count", "three"}}, "The key '@count' must be an integer, not a string."},
        {Json{{"$", "text"}}, "The key '$' holds text where the schema allows only elements."},
        {Json{{"t:amount", std::nan("")}}, "The key 't:amount' must be a finite number."},
        {Json("text"), "The top-level value must be an object, not a string."},
        {Json{{"t:item", {{{"t:label", std::string("a\0b", 3)}}}}},
         "The character U+0000 cannot be written in an XML document (key 't:item[0]/t:label')."},
        {Json{{"@schemaVersion", "\x01"}}, "The character U+0001 cannot be written in an XML document (key '@schemaVersion')."},
    };
    for (const auto& c : cases) {
        try {
            encode(c.tree);
            // Reached only when encode() did not throw. An exception of another type passes the
            // handler below and fails the test as well.
            ADD_FAILURE() << "accepted " << c.tree.dump();
        } catch (const DccSchemaError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST_F(JsonForm, RefusesDocumentsTheFormCannotCarry) {
    struct Case {
        const char* body;
        const char* message;
    };
    // Paths here follow the XML: they start at the root and count from 1, with an index only where
    // siblings share a name, so the second of two items is t:item[2] and a single one plain
    // t:item. xsi:nil is refused on t:name even with the value false, because the mere attribute
    // needs a nillable declaration.
    const Case cases[] = {
        {"<t:value>abc</t:value>", "The value 'abc' of '/t:root/t:value' is not a number."},
        {"<t:item><t:n>1</t:n></t:item><t:item><t:n>x</t:n></t:item>",
         "The value 'x' of '/t:root/t:item[2]/t:n' is not an integer."},
        {"<t:unknown/>", "The element '/t:root/t:unknown' is not allowed there by the schema."},
        {"<t:item other=\"1\"/>", "The attribute '/t:root/t:item/@other' is not allowed there by the schema."},
        {"loose text", "The element '/t:root' holds text where the schema allows only elements."},
        {"<t:name><t:b/></t:name>", "The element '/t:root/t:name' holds elements where the schema allows only text."},
        {"<t:name xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"false\">n</t:name>",
         "The element '/t:root/t:name' carries xsi:nil, but the schema does not let it be nil."},
    };
    for (const auto& c : cases) {
        try {
            decode(std::string(ROOT_OPEN) + c.body + "</t:root>");
            ADD_FAILURE() << "accepted " << c.body;
        } catch (const DccSchemaError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST_F(JsonForm, ResolvesPrefixesTheMapLacksThroughTheTreesOwnDeclarations) {
    // namespaces does not know q, so only the @xmlns:q key can resolve it. The registry lacks
    // urn:q too, hence the ns1 in the XML. The plain value v is accepted, although decoding would
    // give an array for this repeating wildcard.
    Json tree = {{"@xmlns:q", "urn:q"}, {"t:extra", {{"q:thing", "v"}}}};
    EXPECT_EQ(encode(tree), "<t:root xmlns:ns1=\"urn:q\" xmlns:t=\"urn:t\"><t:extra><ns1:thing>v</ns1:thing>"
                            "</t:extra></t:root>");
}

TEST_F(JsonForm, WritesLongIntegersWithEveryDigit) {
    // These 30 digits are far more than a 64-bit integer can hold. The integer attribute and the
    // decimal element must both write them unchanged, without exponent or added fraction.
    const std::string digits = "-123456789012345678901234567890";
    Json tree = {{"@count", json_big_integer(digits)}, {"t:amount", json_big_integer(digits)}};
    EXPECT_EQ(encode(tree), "<t:root xmlns:t=\"urn:t\" count=\"" + digits + "\"><t:amount>" + digits +
                                "</t:amount></t:root>");
    try {
        // A long integer counts as an integer in the type check too, so it cannot pass as a text.
        encode({{"t:name", json_big_integer(digits)}});
        ADD_FAILURE() << "accepted an integer for a string";
    } catch (const DccSchemaError& error) {
        EXPECT_STREQ(error.what(), "The key 't:name' must be a string, not an integer.");
    }
}

// A namespace that only a nested element declares still reaches the top,
// where the encoder of another schema object finds it.
TEST_F(JsonForm, DeclaresEveryNamespaceTheKeysUseAtTheTop) {
    // A copy, so that the fixture's own map still lacks q. The encode() call below can then
    // resolve q:thing only through the @xmlns:q that decoding put at the top.
    xml::NamespaceMap with_q = namespaces;
    with_q.set("q", "urn:q");
    Json tree = decode_to_json(
        xml::parse_element_tree(std::string(ROOT_OPEN) + "<t:extra><q:thing xmlns:q=\"urn:q\">v</q:thing></t:extra></t:root>"),
        root, model, with_q);
    // The parentheses around the expected tree keep the commas inside its braces from splitting
    // the macro's arguments.
    EXPECT_EQ(tree, (Json{{"@xmlns:q", "urn:q"},
                          {"@xmlns:t", T},
                          {"@xmlns:u", U},
                          {"@schemaVersion", "1.0.0"},
                          {"t:extra", {{"q:thing", {"v"}}}}}));
    // The tree declares u but no name uses it, and the output has no declaration for it: what is
    // written follows the names in use, not the @xmlns keys.
    EXPECT_EQ(encode(tree), "<t:root xmlns:ns1=\"urn:q\" xmlns:t=\"urn:t\" schemaVersion=\"1.0.0\"><t:extra>"
                            "<ns1:thing>v</ns1:thing></t:extra></t:root>");
}

TEST(TypedValue, WritesDecimalsWithoutExponent) {
    SimpleType decimal{{}, "decimal", ValueCategory::decimal, ValueCategory::decimal, {}};
    // The text uses the shortest digits that read back as the same double, so 0.1 stays 0.1. A
    // whole number keeps a fraction of .0: 1e20 becomes a 1 with twenty zeros and .0.
    const std::pair<double, const char*> cases[] = {
        {1e-07, "0.0000001"}, {1e20, "100000000000000000000.0"}, {-2.5, "-2.5"}, {0.1, "0.1"}, {12.0, "12.0"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(encode_simple_value(Json(value), decimal), text);
}

}  // namespace
}  // namespace calyra::xsd
