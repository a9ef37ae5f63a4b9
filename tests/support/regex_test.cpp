/*
 * Checks the regular expression wrapper: Unicode character classes, groups and their positions,
 * the three ways of anchoring, repeated search, and its handling of malformed input. Malformed
 * UTF-8 in a subject is tolerated, whereas a malformed pattern throws ValueError.
 */
#include "support/regex.h"

#include <gtest/gtest.h>

#include "calyra/errors.h"

namespace calyra {
namespace {

TEST(Regex, ClassesAreUnicode) {
    EXPECT_TRUE(Regex(R"(^\w+$)").search("Grüße"));
    EXPECT_TRUE(Regex(R"(^\d$)").search("\u0663"));  // Arabic-Indic three
    EXPECT_TRUE(Regex(R"(^\s$)").search("\u00a0"));
}

TEST(Regex, GroupsAndPositions) {
    auto found = Regex(R"(v(\d+)(x)?)").search("abc v42 def");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->group(), "v42");
    EXPECT_EQ(found->group(1), "42");
    // An optional group that took no part is reported as unmatched although the whole pattern
    // matched.
    EXPECT_FALSE(found->matched(2));
    EXPECT_EQ(found->start(), 4u);
    EXPECT_EQ(found->end(1), 7u);
}

TEST(Regex, AnchoringModes) {
    // match ties the pattern to the start only, full_match to both ends.
    Regex digits(R"(\d+)");
    EXPECT_FALSE(digits.match("a1"));
    EXPECT_TRUE(digits.match("1a"));
    EXPECT_FALSE(digits.full_match("1a"));
    EXPECT_TRUE(digits.full_match("12"));
}

TEST(Regex, FindAllIsLeftToRightAndSurvivesEmptyMatches) {
    // An empty match must still move the search on by a whole character: nothing before "a", then
    // "1", nothing before the two-byte "ü", then "22", and nothing at the end.
    auto all = Regex(R"(\d*)").find_all("a1ü22");
    std::vector<std::string_view> texts;
    for (const auto& m : all) texts.push_back(m.group());
    EXPECT_EQ(texts, (std::vector<std::string_view>{"", "1", "", "22", ""}));
}

TEST(Regex, InvalidUtf8SubjectDoesNotThrow) {
    EXPECT_TRUE(Regex("b").search("a\xff\xfe" "b"));
    EXPECT_NO_THROW(Regex(R"(\w+)").find_all("\xc3(\xa0\xa1"));
}

TEST(Regex, BadPatternIsAValueError) { EXPECT_THROW(Regex("(unclosed"), ValueError); }

}  // namespace
}  // namespace calyra
