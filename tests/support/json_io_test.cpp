#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/errors.h"
#include "support/json_reader.h"
#include "support/json_writer.h"

namespace calyra {
namespace {

using Json = nlohmann::ordered_json;

struct LayoutCase {
    const char* rule;
    Json value;
    const char* text;
};

TEST(JsonWriter, LaysOutEachRule) {
    const double inf = std::numeric_limits<double>::infinity();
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

TEST(JsonWriter, RefusesTextThatIsNotUtf8) {
    EXPECT_THROW(write_json(Json(std::string("a\xff"))), ValueError);
    EXPECT_THROW(write_json(Json(std::string("\xed\xa0\x80"))), ValueError);  // encoded surrogate
}

TEST(JsonReader, KeepsOrderAndNumberKinds) {
    Json tree = read_json(R"({"z": 1, "a": 2.0, "m": [true, null, "x"], "big": 18446744073709551615,
                              "huge": 123456789012345678901234567890, "neg": -9223372036854775808})");
    std::vector<std::string> keys;
    for (const auto& [key, value] : tree.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"z", "a", "m", "big", "huge", "neg"}));
    EXPECT_TRUE(tree["z"].is_number_integer());
    EXPECT_TRUE(tree["a"].is_number_float());
    EXPECT_TRUE(tree["big"].is_number_unsigned());
    EXPECT_TRUE(tree["huge"].is_number_float());
    EXPECT_DOUBLE_EQ(tree["huge"].get<double>(), 1.2345678901234568e29);
    EXPECT_EQ(tree["neg"].get<std::int64_t>(), INT64_MIN);
}

TEST(JsonReader, ReadsNanAndInfinities) {
    Json tree = read_json("[NaN, Infinity, -Infinity]");
    EXPECT_TRUE(std::isnan(tree[0].get<double>()));
    EXPECT_EQ(tree[1].get<double>(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(tree[2].get<double>(), -std::numeric_limits<double>::infinity());
}

TEST(JsonReader, ReadsBackWhatTheWriterWrites) {
    Json original = {{"text", "\xc3\xa9 \xf0\x9f\x98\x80 \x7f \"q\""},
                     {"numbers", Json::array({0.1, 1e-05, 1e16, 20.0, -0.0, 5e-324, 1.7976931348623157e308, 7})},
                     {"empty", Json::object()},
                     {"list", Json::array()}};
    std::string text = write_json(original);
    EXPECT_EQ(write_json(read_json(text)), text);
    EXPECT_EQ(read_json(text), original);
}

struct BadJsonCase {
    const char* text;
    const char* message;
};

TEST(JsonReader, NamesLineAndColumnOfBadText) {
    const BadJsonCase cases[] = {
        {"{\n   \"a\": 1,\n   \"b\" 2\n}",
         "Invalid JSON at line 3, column 8: Missing a colon after a name of object member."},
        {"[1, 2", "Invalid JSON at line 1, column 6: Missing a comma or ']' after an array element."},
        {"", "Invalid JSON at line 1, column 1: The document is empty."},
        {"{} {}", "Invalid JSON at line 1, column 4: The document root must not be followed by other values."},
        {"[\"\\udc00\"]", "Invalid JSON at line 1, column 10: A string holds an unpaired UTF-16 surrogate."},
        {"[\"\xff\"]", "Invalid JSON at line 1, column 3: Invalid encoding in string."},
    };
    for (const auto& c : cases) {
        try {
            read_json(c.text);
            ADD_FAILURE() << "no failure for " << c.text;
        } catch (const ValueError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(JsonReader, RefusesDeepNestingWithoutExhaustingTheStack) {
    std::string deep(100000, '[');
    EXPECT_THROW(read_json(deep), ValueError);
    std::string fine = std::string(max_json_depth, '[') + std::string(max_json_depth, ']');
    EXPECT_NO_THROW(read_json(fine));
}

}  // namespace
}  // namespace calyra
