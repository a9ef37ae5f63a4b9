/*
 * Pins the JSON writer and reader to exact results: a given tree must give one exact text, a given
 * text one exact tree, and broken text a ValueError naming line and column. Tables of trees,
 * numbers and broken documents drive each side alone, and two tests send data through both to show
 * that one undoes the other. Integers outside the 64-bit ranges go through json_big_integer, which
 * gives their digits back unchanged. The Json type keeps members in insertion order, and the order
 * checks rest on that.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "calyra/errors.h"
#include "support/json_big_integer.h"
#include "support/json_reader.h"
#include "support/json_writer.h"

namespace calyra {
namespace {

using Json = nlohmann::ordered_json;

// One layout rule: the tree handed to the writer and the exact bytes it must give. The rule text
// serves as the failure message, since the index of a table row would say little.
struct LayoutCase {
    const char* rule;
    Json value;
    const char* text;
};

TEST(JsonWriter, LaysOutEachRule) {
    const double inf = std::numeric_limits<double>::infinity();
    // The surrogate row can be worked by hand: U+1F600 less 0x10000 is 0xF600, whose upper ten
    // bits 0x3D give d83d and whose lower ten bits 0x200 give de00. The number rows sit on both
    // sides of each switch of notation: 0.0001 and 1e15 are still fixed, 1e-05 and 1e16 take an
    // exponent of at least two digits.
    const LayoutCase cases[] = {
        {"members keep tree order, 3-space indent, no final line break",
         Json{{"z", 1}, {"a", Json{{"b", true}}}}, "{\n   \"z\": 1,\n   \"a\": {\n      \"b\": true\n   }\n}"},
        {"array elements on their own lines", Json::array({1, "x", nullptr}), "[\n   1,\n   \"x\",\n   null\n]"},
        {"empty containers inline beside their key", Json{{"o", Json::object()}, {"a", Json::array()}},
         "{\n   \"o\": {},\n   \"a\": []\n}"},
        {"empty top-level object", Json::object(), "{}"},
        {"quote and backslash", "say \"hi\" \\", R"("say \"hi\" \\")"},
        {"short control escapes", "\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {"other control characters and DEL", std::string("\x01\x1f\x7f"), R"("\u0001\u001f\u007f")"},
        {"non-ASCII in lower-case hex", "\xc3\xa9\xe2\x82\xac", R"("\u00e9\u20ac")"},
        {"beyond U+FFFF as a surrogate pair", "\xf0\x9f\x98\x80", R"("\ud83d\ude00")"},
        {"non-ASCII keys are escaped too", Json{{"\xc3\xbc", 0}}, "{\n   \"\\u00fc\": 0\n}"},
        {"integers in decimal", Json(-42), "-42"},
        {"unsigned beyond the signed range", Json(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
        {"whole doubles keep .0", Json(20.0), "20.0"},
        {"shortest round-trip digits", Json(0.1), "0.1"},
        {"small exponent", Json(1e-05), "1e-05"},
        {"small exponent with fraction", Json(1.5e-06), "1.5e-06"},
        {"smallest fixed", Json(0.0001), "0.0001"},
        {"large exponent", Json(1e16), "1e+16"},
        {"largest fixed", Json(1e15), "1000000000000000.0"},
        {"not a number", Json(std::nan("")), "NaN"},
        {"infinities", Json::array({inf, -inf}), "[\n   Infinity,\n   -Infinity\n]"},
        {"booleans and null", Json{{"t", true}, {"f", false}, {"n", nullptr}},
         "{\n   \"t\": true,\n   \"f\": false,\n   \"n\": null\n}"},
    };
    for (const auto& c : cases) EXPECT_EQ(write_json(c.value), c.text) << c.rule;
}

// Characters outside ASCII are written as escapes of their code points, so bytes that decode to no
// code point have no spelling and must end in an exception instead of damaged output.
TEST(JsonWriter, RefusesTextThatIsNotUtf8) {
    EXPECT_THROW(write_json(Json(std::string("a\xff"))), ValueError);
    EXPECT_THROW(write_json(Json(std::string("\xed\xa0\x80"))), ValueError);  // encoded surrogate
}

TEST(JsonReader, KeepsOrderAndNumberKinds) {
    // The last four numbers lie at or just past the limits: 18446744073709551615 is the greatest
    // unsigned 64-bit value, -9223372036854775808 the least signed one, and "huge" and "below" fit
    // neither type.
    Json tree = read_json(R"({"z": 1, "a": 2.0, "m": [true, null, "x"], "big": 18446744073709551615,
                              "huge": 123456789012345678901234567890, "neg": -9223372036854775808,
                              "below": -9223372036854775809})");
    std::vector<std::string> keys;
    // A map sorted by key would give "a" first; the expected list holds the order of the text.
    for (const auto& [key, value] : tree.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m", "big", "huge", "neg", "below"}));
    EXPECT_TRUE(tree["z"].is_number_integer());
    EXPECT_TRUE(tree["a"].is_number_float());
    EXPECT_TRUE(tree["big"].is_number_unsigned());
    EXPECT_EQ(json_big_integer_digits(tree["huge"]), "123456789012345678901234567890");
    EXPECT_EQ(tree["neg"].get<std::int64_t>(), INT64_MIN);
    EXPECT_EQ(json_big_integer_digits(tree["below"]), "-9223372036854775809");
}

TEST(JsonIo, KeepsEveryDigitOfLongIntegers) {
    // 400 digits are beyond the largest double as well, about 1.8e308, so going through a
    // floating-point value would give infinity and lose the number. The text is built in the
    // writer's own layout so that it can be compared with the output directly.
    const std::string digits(400, '7');
    const std::string text = "[\n   " + digits + ",\n   -" + digits + "\n]";
    Json tree = read_json(text);
    EXPECT_EQ(tree, Json::array({json_big_integer(digits), json_big_integer("-" + digits)}));
    EXPECT_EQ(write_json(tree), text);
}

// Each number text against the double a correctly rounded conversion
// gives (as exact hexadecimal literals).
TEST(JsonReader, RoundsEveryNumberCorrectly) {
    const double inf = std::numeric_limits<double>::infinity();
    // The rows sit where a shortcut would round wrongly. Above 2^53 doubles are 2 apart, so
    // 9007199254740993.0 is exactly halfway and goes to the even neighbour, while a 1 in the 28th
    // decimal place tips it upwards: no digit may be dropped early. Likewise
    // 2.4703282292062328e-324 is just over half of the smallest double and rounds up to it, and
    // the value ending in 7 is just under half and becomes zero.
    const std::pair<const char*, double> cases[] = {
        {"0.0000000000000000000000000000", 0x0.0p+0},
        {"0.000000000000000000000000000000000000000000000000000000000001", 0x1.9b604aaaca626p-200},
        {"1.234567890123456789012345678901234567890", 0x1.3c0ca428c59fbp+0},
        {"9999999999999999999999999999999999999999.0", 0x1.d6329f1c35ca5p+132},
        {"9007199254740993.0", 0x1.0000000000000p+53},  // halfway: to even
        {"9007199254740993.0000000000000000000000000001", 0x1.0000000000001p+53},
        {"1.00000000000000011102230246251565404236316680908203125", 0x1.0p+0},  // halfway: to even
        {"1.00000000000000011102230246251565404236316680908203126", 0x1.0000000000001p+0},
        {"4.9406564584124654e-324", 0x0.0000000000001p-1022},
        {"2.4703282292062328e-324", 0x0.0000000000001p-1022},
        {"2.4703282292062327e-324", 0x0.0p+0},
        {"2.2250738585072011e-308", 0x0.fffffffffffffp-1022},
        {"2.2250738585072012e-308", 0x1.0p-1022},
        {"1e23", 0x1.52d02c7e14af6p+76},
        {"9.999999999999999e22", 0x1.52d02c7e14af6p+76},
        {"99999999999999999999999.5", 0x1.52d02c7e14af6p+76},
        {"1e22", 0x1.0f0cf064dd592p+73},
        {"0.1", 0x1.999999999999ap-4},
        {"0.30000000000000004", 0x1.3333333333334p-2},
        {"1e-5", 0x1.4f8b588e368f1p-17},
        {"1E+2", 0x1.9p+6},
        {"1.7976931348623157e308", 0x1.fffffffffffffp+1023},
        {"1.7976931348623158e308", 0x1.fffffffffffffp+1023},
        {"1.7976931348623159e308", inf},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1e99999999999999999999", inf},
        {"1e-400", 0.0},
        {"0e999999999", 0.0},
        {"1e-999999999", 0.0},
    };
    for (const auto& [text, expected] : cases) {
        Json value = read_json(text);
        // The kind is checked first because get would turn an integer into a double too and hide a
        // number read as the wrong kind.
        ASSERT_TRUE(value.is_number_float()) << text;
        EXPECT_EQ(value.get<double>(), expected) << text;
        // Equality does not tell 0.0 from -0.0, so the sign bit is compared on its own, with the
        // leading minus of the text as the expected answer.
        EXPECT_EQ(std::signbit(value.get<double>()), text[0] == '-') << text;
    }
    for (const char* text : {"-0.0", "-1e-400", "-0e5"}) {
        double value = read_json(text).get<double>();
        EXPECT_EQ(value, 0.0) << text;
        EXPECT_TRUE(std::signbit(value)) << text;
    }
}

TEST(JsonReader, SkipsAByteOrderMark) {
    EXPECT_EQ(read_json("\xEF\xBB\xBF{\"a\": 1}"), Json({{"a", 1}}));
    try {
        // The comma is in column 3 and the bracket in column 4, so the three bytes of the mark are
        // skipped without being counted as columns.
        read_json("\xEF\xBB\xBF[1,]");
        ADD_FAILURE() << "accepted a trailing comma";
    } catch (const ValueError& error) {
        EXPECT_STREQ(error.what(), "Invalid JSON at line 1, column 4: Invalid value.");
    }
}

TEST(JsonReader, ReadsNanAndInfinities) {
    Json tree = read_json("[NaN, Infinity, -Infinity]");
    // NaN is unequal to itself, so an equality check could not succeed here.
    EXPECT_TRUE(std::isnan(tree[0].get<double>()));
    EXPECT_EQ(tree[1].get<double>(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(tree[2].get<double>(), -std::numeric_limits<double>::infinity());
}

TEST(JsonReader, ReadsBackWhatTheWriterWrites) {
    // The numbers are the awkward ones: both notations, a negative zero, the smallest and the
    // largest double, and an integer among doubles. NaN has no place in this tree, because the
    // comparison of trees below would then fail.
    Json original = {{"text", "\xc3\xa9 \xf0\x9f\x98\x80 \x7f \"q\""},
                     {"numbers", Json::array({0.1, 1e-05, 1e16, 20.0, -0.0, 5e-324, 1.7976931348623157e308, 7})},
                     {"empty", Json::object()},
                     {"list", Json::array()}};
    std::string text = write_json(original);
    // Comparing texts is stricter than comparing trees: it tells -0.0 from 0.0 and 7 from 7.0,
    // which count as equal as JSON values.
    EXPECT_EQ(write_json(read_json(text)), text);
    EXPECT_EQ(read_json(text), original);
}

struct BadJsonCase {
    // A view with its own length, because one case holds a NUL byte in the middle, where a plain C
    // string would end.
    std::string_view text;
    const char* message;
};

TEST(JsonReader, NamesLineAndColumnOfBadText) {
    // Columns count from 1. For a key given twice the position is just after the second key, as in
    // column 13, where its colon stands. The path in the message joins member names with slashes
    // and counts array elements from 0, so 'a[1]/b' is member b of the second element.
    const BadJsonCase cases[] = {
        {"{\n   \"a\": 1,\n   \"b\" 2\n}",
         "Invalid JSON at line 3, column 8: Missing a colon after a name of object member."},
        {"[1, 2", "Invalid JSON at line 1, column 6: Missing a comma or ']' after an array element."},
        {"", "Invalid JSON at line 1, column 1: The document is empty."},
        {"{} {}", "Invalid JSON at line 1, column 4: The document root must not be followed by other values."},
        {"[\"\\udc00\"]", "Invalid JSON at line 1, column 10: A string holds an unpaired UTF-16 surrogate."},
        {"[\"\xff\"]", "Invalid JSON at line 1, column 3: Invalid encoding in string."},
        {"[\"\xef", "Invalid JSON at line 1, column 3: Invalid encoding in string."},  // cut at the end
        {"{\"a\": 1, \"a\": 2}", "Invalid JSON at line 1, column 13: The top-level object holds the key 'a' twice."},
        {"{\"a\": [{}, {\"b\": {\"c\": 1, \"c\": 1}}]}",
         "Invalid JSON at line 1, column 30: The object 'a[1]/b' holds the key 'c' twice."},
        {std::string_view("[1]\0[2]", 7), "Invalid JSON at line 1, column 4: The text holds a NUL byte."},
    };
    for (const auto& c : cases) {
        try {
            read_json(c.text);
            // Reached only when the reader accepted the text; without it such a case would pass
            // unnoticed.
            ADD_FAILURE() << "no failure for " << c.text;
        } catch (const ValueError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(JsonReader, RefusesDeepNestingWithoutExhaustingTheStack) {
    std::string deep(100000, '[');
    EXPECT_THROW(read_json(deep), ValueError);
    // The limit is inclusive: exactly max_json_depth nested arrays are still read.
    std::string fine = std::string(max_json_depth, '[') + std::string(max_json_depth, ']');
    EXPECT_NO_THROW(read_json(fine));
}

}  // namespace
}  // namespace calyra
