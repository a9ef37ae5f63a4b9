/*
 * Runs extract_dcc_elements on small JSON trees and pins down which members match, the paths they
 * get and the order they come in. A table of cases feeds one parameterized test, which parses the
 * tree text, searches it from an empty path and compares the pairs of path and dumped value as one
 * vector, so a changed order fails just like a missing match. Two plain tests add a search that
 * starts from a given path with the default case mode, and input that is neither object nor array.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "calyra/content_validation.h"

namespace calyra {
namespace {

using Json = nlohmann::ordered_json;

struct SearchCase {
    // Also becomes the suffix of the test name, so it must be unique in the table and hold only
    // letters and digits.
    const char* name;
    std::string tree;
    // Matched as a substring of the qualified key: unit finds si:unitXMLList and si:unitPhase, but
    // with case kept it does not find dcc:nonSIUnit.
    std::string element_name;
    bool case_sensitive;
    // (path, value as JSON text) in the order found
    std::vector<std::pair<std::string, std::string>> expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

class ExtractDccElements : public ::testing::TestWithParam<SearchCase> {};

TEST_P(ExtractDccElements, FindsPathsAndValuesInOrder) {
    const auto& param = GetParam();
    // The matches hold pointers to values inside this tree, so it has to stay alive until they
    // have been dumped.
    Json tree = Json::parse(param.tree);
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& match : extract_dcc_elements(tree, param.element_name, "", param.case_sensitive))
        found.emplace_back(match.path, match.value->dump());
    EXPECT_EQ(found, param.expected);
}

// A list under a matching key gives one match per item before the search goes inside them:
// /t/q[0], /t/q[1], /t/q[2], then /t/q[0]/q and /t/q[2]/x/q. A dcc:comment can match itself, but
// nothing below it is searched; that spelling is exact even in a caseless search, so dcc:Comment
// is entered. The name is plain text, so the dot in A.B(C) does not match aXb(c). That case needs
// the raw string delimiter j because its JSON has a quote right after a closing parenthesis.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractDccElements,
    ::testing::Values(
        SearchCase{"NothingToFind", R"({"dcc:a":{"dcc:b":"x","@c":"y"}})", "Date", true, {}},
        SearchCase{"EmptyMapping", R"({})", "unit", true, {}},
        SearchCase{"SiblingsGetIndices",
                   R"({"t":{"dcc:quantity":[{"@index":"0"},{"@index":"1"}]}})",
                   "quantity",
                   true,
                   {{"/t/dcc:quantity[0]", R"({"@index":"0"})"}, {"/t/dcc:quantity[1]", R"({"@index":"1"})"}}},
        SearchCase{"SingleChildHasNoIndex",
                   R"({"t":{"dcc:quantity":{"@index":"0"}}})",
                   "quantity",
                   true,
                   {{"/t/dcc:quantity", R"({"@index":"0"})"}}},
        SearchCase{"SubstringOfQualifiedName",
                   R"({"r":{"si:unitXMLList":"\\metre \\second","si:unitPhase":"\\degree","dcc:nonSIUnit":"x"}})",
                   "unit",
                   true,
                   {{"/r/si:unitXMLList", R"("\\metre \\second")"}, {"/r/si:unitPhase", R"("\\degree")"}}},
        SearchCase{"CommentContentIsNotSearched",
                   R"({"r":{"dcc:comment":{"si:unit":"\\metre"},"si:unit":"\\second"}})",
                   "unit",
                   true,
                   {{"/r/si:unit", R"("\\second")"}}},
        SearchCase{"CommentElementItselfMatches",
                   R"({"r":{"dcc:comment":{"dcc:comment":"inner"}}})",
                   "comment",
                   true,
                   {{"/r/dcc:comment", R"({"dcc:comment":"inner"})"}}},
        SearchCase{"CommentListsAreNotSearched",
                   R"({"r":{"dcc:comment":[{"si:unit":"a"},{"si:unit":"b"}]}})",
                   "unit",
                   true,
                   {}},
        SearchCase{"MatchBeforeMatchesInside",
                   R"({"r":{"dcc:list":{"@refType":"x","dcc:list":"inner"},"dcc:list2":"after"}})",
                   "list",
                   true,
                   {{"/r/dcc:list", R"({"@refType":"x","dcc:list":"inner"})"},
                    {"/r/dcc:list/dcc:list", R"("inner")"},
                    {"/r/dcc:list2", R"("after")"}}},
        SearchCase{"ListItemsFirstThenInsideEach",
                   R"({"t":{"q":[{"q":"inner0"},"plain",{"x":{"q":"inner2"}}]}})",
                   "q",
                   true,
                   {{"/t/q[0]", R"({"q":"inner0"})"},
                    {"/t/q[1]", R"("plain")"},
                    {"/t/q[2]", R"({"x":{"q":"inner2"}})"},
                    {"/t/q[0]/q", R"("inner0")"},
                    {"/t/q[2]/x/q", R"("inner2")"}}},
        SearchCase{"EmptyElementMatchesWithNull",
                   R"({"r":{"dcc:receiptDate":null}})",
                   "Date",
                   true,
                   {{"/r/dcc:receiptDate", "null"}}},
        SearchCase{"AttributesTakePartInPaths",
                   R"({"r":{"dcc:x":{"@issueDate":"2020-01-01","dcc:y":"z"}}})",
                   "Date",
                   true,
                   {{"/r/dcc:x/@issueDate", R"("2020-01-01")"}}},
        SearchCase{"CaseSensitiveByDefault",
                   R"({"r":{"si:dateTime":"a","dcc:endDate":"b"}})",
                   "Date",
                   true,
                   {{"/r/dcc:endDate", R"("b")"}}},
        SearchCase{"CaselessMatchesAnyMix",
                   R"({"r":{"si:dateTime":"a","dcc:endDate":"b","@DATEx":"c","dcc:other":"d"}})",
                   "DATE",
                   false,
                   {{"/r/si:dateTime", R"("a")"}, {"/r/dcc:endDate", R"("b")"}, {"/r/@DATEx", R"("c")"}}},
        SearchCase{"CaselessCommentExclusionStaysWithCase",
                   R"({"r":{"dcc:Comment":{"dcc:date":"a"},"dcc:comment":{"dcc:date":"b"}}})",
                   "DATE",
                   false,
                   {{"/r/dcc:Comment/dcc:date", R"("a")"}}},
        SearchCase{"CaselessUnicodeLetters", R"({"r":{"ÄRGER":"x"}})", "ärger", false, {{"/r/ÄRGER", R"("x")"}}},
        SearchCase{"NameWithPatternCharacters", R"j({"r":{"a.b(c)":"x","aXb(c)":"y"}})j", "A.B(C)", false,
                   {{"/r/a.b(c)", R"("x")"}}},
        SearchCase{"CharacterDataIsNeverMatched",
                   R"({"r":{"dcc:text":{"@lang":"en","#text":"words"}}})",
                   "text",
                   true,
                   {{"/r/dcc:text", R"({"@lang":"en","#text":"words"})"}}},
        SearchCase{"TopLevelList",
                   R"([{"dcc:unit":"a"},[{"dcc:unit":"b"}]])",
                   "unit",
                   true,
                   {{"[0]/dcc:unit", R"("a")"}, {"[1][0]/dcc:unit", R"("b")"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExtractDccElementsPath, ContinuesTheGivenPath) {
    Json table = Json::parse(R"({"@tableDimension":"1","dcc:quantity":{"@index":"0"}})");
    auto found = extract_dcc_elements(table, "quantity", "/root/dcc:list[3]");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, "/root/dcc:list[3]/dcc:quantity");
    // Compares addresses, not contents: the match must refer to the member of the caller's own
    // table and not to a copy of it.
    EXPECT_EQ(found[0].value, &table["dcc:quantity"]);
}

// Only keys can match. A bare string has none, so even the text "unit" searched for unit gives an
// empty result, as does null.
TEST(ExtractDccElementsPath, TextDataGivesNothing) {
    EXPECT_TRUE(extract_dcc_elements(Json("unit"), "unit").empty());
    EXPECT_TRUE(extract_dcc_elements(Json(), "unit").empty());
}

}  // namespace
}  // namespace calyra
