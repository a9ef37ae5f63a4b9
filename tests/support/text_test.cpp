/*
 * Checks the small text helpers and the UTF-8 decoder. The helpers work on bytes and leave
 * characters outside ASCII alone. The decoder tests run one table of sequences through decode,
 * find_invalid and next_code_point, so that all three agree on what is well formed.
 */
#include "support/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "calyra/errors.h"
#include "support/utf8.h"

namespace calyra {
namespace {

TEST(Text, TrimmedDropsWhiteSpaceAtBothEndsOnly) {
    EXPECT_EQ(trimmed(" \t a b \r\n"), "a b");
    EXPECT_EQ(trimmed(" \t\r\n"), "");
    EXPECT_EQ(trimmed(""), "");
    // The second argument replaces the default set of characters to trim, which lacks vertical tab
    // and form feed.
    EXPECT_EQ(trimmed("\va\f", " \t\n\v\f\r"), "a");
    EXPECT_EQ(trimmed("\va\f"), "\va\f");  // not XML white space
}

TEST(Text, LowerCaseChangesAsciiLettersOnly) {
    EXPECT_EQ(lower_case("DCC-Validate"), "dcc-validate");
    EXPECT_EQ(lower_case("3.4.0-RC.2"), "3.4.0-rc.2");
    EXPECT_EQ(lower_case("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");  // ÉTÉ: the UTF-8 bytes stay
}

TEST(Text, JoinedPutsTheSeparatorBetweenParts) {
    EXPECT_EQ(joined(std::vector<std::string>{"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(joined(std::vector<std::string>{"a"}, ", "), "a");
    EXPECT_EQ(joined(std::vector<std::string>{}, ", "), "");
    // Empty parts count as parts: two of them still have one separator between them.
    EXPECT_EQ(joined(std::vector<std::string>{"", ""}, "\n"), "\n");
}

// One byte sequence and what decoding its start must give. A malformed sequence has no code point
// and a length of 0.
struct Decoded {
    std::string text;
    std::optional<char32_t> code_point;  // of the first character
    std::size_t length;                  // bytes it takes
};

class Utf8Decode : public ::testing::TestWithParam<Decoded> {};

TEST_P(Utf8Decode, ReadsOnlyWellFormedSequences) {
    const Decoded& c = GetParam();
    std::size_t position = 0;
    EXPECT_EQ(utf8::decode(c.text, position), c.code_point);
    // The position moves past a whole character on success and stays where it was on failure, so a
    // caller that loops must step on by itself after a bad byte.
    EXPECT_EQ(position, c.length);
    // Each malformed row is bad from its very first byte, so the reported offset is 0.
    EXPECT_EQ(utf8::find_invalid(c.text), c.code_point ? std::string::npos : 0);
    if (!c.code_point) {
        // A fresh position, so that the throwing variant starts at the same byte whatever decode
        // did with the first one.
        std::size_t again = 0;
        EXPECT_THROW(utf8::next_code_point(c.text, again), ValueError);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Decode,
    ::testing::Values(Decoded{"a", U'a', 1}, Decoded{"\xC3\xA9", U'\u00E9', 2}, Decoded{"\xE2\x82\xAC", U'\u20AC', 3},
                      Decoded{"\xF0\x9F\x98\x80", U'\U0001F600', 4},
                      Decoded{"\xC0\xAF", std::nullopt, 0},          // overlong "/"
                      Decoded{"\xE0\x80\xAF", std::nullopt, 0},      // overlong, three bytes
                      Decoded{"\xED\xA0\x80", std::nullopt, 0},      // a surrogate
                      Decoded{"\xF4\x90\x80\x80", std::nullopt, 0},  // beyond U+10FFFF
                      Decoded{"\xE2\x82", std::nullopt, 0},          // cut short
                      Decoded{"\x80", std::nullopt, 0},              // a continuation byte first
                      Decoded{"\xFF", std::nullopt, 0}));

TEST(Utf8, FindInvalidNamesTheFirstBadByte) {
    // Bytes 0 to 4 hold "ab", the two bytes of "é" and "c", so the bad byte is at 5. The literal
    // is split because a hexadecimal escape would take the following "c" or "d" as another digit.
    EXPECT_EQ(utf8::find_invalid("ab\xC3\xA9" "c\xFF" "d"), 5u);
    EXPECT_EQ(utf8::find_invalid(""), std::string::npos);
    EXPECT_TRUE(utf8::is_valid("km\xC2\xB7s\xE2\x81\xBB\xC2\xB9"));
    EXPECT_FALSE(utf8::is_valid("km\xC2"));
    // Five bytes, but three characters.
    EXPECT_EQ(utf8::character_count("\xC3\xA9t\xC3\xA9"), 3u);
}

}  // namespace
}  // namespace calyra
