/*
 * Checks the D-SI unit parser from input string to tree, together with its warnings, its
 * diagnostics messages, its suggestions for misspelt identifiers and its settings. One
 * table-driven test covers the parsing; its rows are grouped into sound strings, marked or empty
 * ones, defective ones and reference-point strings. Defects do not throw: parse returns a tree
 * with the bad nodes marked and a warning for each finding. All tests use the one shared parser
 * instance, so a test that changes a setting must reset it before it ends.
 */
#include "units/dsi_parser.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/diagnostics.h"
#include "calyra/errors.h"
#include "tree_text.h"

namespace calyra::units {
namespace {

using testing::tree_text;
using Warnings = std::vector<std::string>;

// One input and the full result expected for it. In the tree text a colon stands between prefix
// and unit, a slash between the parts of a fraction, a caret before an exponent, and "!" after a
// node that is not valid.
struct ParseCase {
    std::string input;
    std::string dsi_string;
    std::string tree;
    Warnings warnings;
    // Defaults to false, so a row names it only where the whole string is taken as something other
    // than a D-SI unit. A defective D-SI string keeps false: it has warnings, but it is still read
    // as D-SI.
    bool non_dsi_unit = false;
};

// Makes test listings and failures show the input string instead of the raw bytes of the
// structure.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.input; }

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, GivesTreeWarningsAndFlags) {
    // Set up before parse, because the parser reports to the diagnostics channel while it runs.
    // This test compares only the returned warnings; the channel has tests of its own below.
    diagnostics::Capture capture;
    const auto& expected = GetParam();
    auto result = DsiParser::instance().parse(expected.input);
    // The returned string is the input after cleaning: doubled backslashes collapsed and spaces
    // removed, with other defects left in.
    EXPECT_EQ(result.dsi_string, expected.dsi_string);
    EXPECT_EQ(tree_text(result.tree), expected.tree);
    EXPECT_EQ(result.warnings, expected.warnings);
    EXPECT_EQ(result.non_dsi_unit, expected.non_dsi_unit);
}

// These rows must give no warning. "1_2", "0.5", "1/2" and "3_6" are four spellings of one
// exponent and end as the same reduced fraction. 0.0000001 becomes 0, which is the nearest
// fraction when the denominator may be at most 10000, the default. "\percent" must be recognised
// whole and not be cut after "\per", and a single backslash at the end is ignored.
INSTANTIATE_TEST_SUITE_P(
    Sound, ParseTable,
    ::testing::Values(
        ParseCase{"\\kilo\\metre\\per\\second\\tothe{2}", "\\kilo\\metre\\per\\second\\tothe{2}",
                  "kilo:metre / second^2", {}},
        ParseCase{"\\metre\\per\\second", "\\metre\\per\\second", "metre / second", {}},
        ParseCase{"\\percent", "\\percent", "percent", {}},
        ParseCase{"\\metre\\percent", "\\metre\\percent", "metre percent", {}},
        ParseCase{"\\metre\\tothe{1_2}", "\\metre\\tothe{1_2}", "metre^1/2", {}},
        ParseCase{"\\metre\\tothe{0.5}", "\\metre\\tothe{0.5}", "metre^1/2", {}},
        ParseCase{"\\metre\\tothe{1/2}", "\\metre\\tothe{1/2}", "metre^1/2", {}},
        ParseCase{"\\metre\\tothe{3_6}", "\\metre\\tothe{3_6}", "metre^1/2", {}},
        ParseCase{"\\metre\\tothe{1e1}", "\\metre\\tothe{1e1}", "metre^10", {}},
        ParseCase{"\\metre\\tothe{0.0000001}", "\\metre\\tothe{0.0000001}", "metre^0", {}},
        ParseCase{"\\metre\\", "\\metre\\", "metre", {}},
        ParseCase{"\\kibi\\byte", "\\kibi\\byte", "kibi:byte", {}},
        ParseCase{"\\mmHg", "\\mmHg", "mmHg", {}}));

// A leading bar marks a unit as deliberately outside D-SI: the bar is removed and no warning is
// given. An empty input is returned as the text NULL with a warning. In the last row the two
// leading backslashes become one, so the string begins like a D-SI string, the bar is part of an
// unknown identifier, and the flag stays false.
INSTANTIATE_TEST_SUITE_P(
    NonDsi, ParseTable,
    ::testing::Values(ParseCase{"", "NULL", "NULL!", {"Given D-SI string is empty!"}, true},
                      ParseCase{"|myUnit", "myUnit", "myUnit!", {}, true},
                      ParseCase{"|", "", "!", {}, true},
                      // Collapsing the backslashes makes this a D-SI string again.
                      ParseCase{"\\\\|x", "\\|x", "|x!",
                                {"Double backslash found in string, treating as one backslash: «\\\\|x»",
                                 "The identifier «|x» does not match any D-SI units!"}}));

// The kilogram rows follow from powers of ten: kilo times kilogram is 10^6 grams and so mega,
// milli times kilogram is exactly one gram, and kibi gives 1024000 grams, for which there is no
// prefix to suggest. Four backslashes are halved twice, with one warning for each pass. A lone
// "\per" lacks both sides and warns twice. Text after a closing brace becomes a fragment of its
// own, which is how "\tothe{2}second" still yields second. The order of the warnings is part of
// each expectation.
INSTANTIATE_TEST_SUITE_P(
    Defects, ParseTable,
    ::testing::Values(
        // The SI prefixes the gram, never the kilogram.
        ParseCase{"\\kilo\\kilogram", "\\kilo\\kilogram", "kilo:kilogram!",
                  {"The kilogram takes no prefix: prefixes are applied to the gram, so «\\kilo\\kilogram» is "
                   "«\\mega\\gram»!"}},
        ParseCase{"\\milli\\kilogram", "\\milli\\kilogram", "milli:kilogram!",
                  {"The kilogram takes no prefix: prefixes are applied to the gram, so «\\milli\\kilogram» is "
                   "«\\gram»!"}},
        ParseCase{"\\kibi\\kilogram", "\\kibi\\kilogram", "kibi:kilogram!",
                  {"The kilogram takes no prefix: prefixes are applied to the gram, so «\\kibi\\kilogram» is to be "
                   "written with \\gram!"}},
        ParseCase{"\\\\kilo\\\\metre", "\\kilo\\metre", "kilo:metre",
                  {"Double backslash found in string, treating as one backslash: «\\\\kilo\\\\metre»"}},
        ParseCase{"\\\\\\\\metre", "\\metre", "metre",
                  {"Double backslash found in string, treating as one backslash: «\\\\\\\\metre»",
                   "Double backslash found in string, treating as one backslash: «\\\\metre»"}},
        ParseCase{"\\metre \\second", "\\metre\\second", "metre second",
                  {"Given D-SI string contains spaces! If this is a space-separated list, please parse each unit "
                   "separately. Removing spaces and assuming single unit."}},
        ParseCase{"\\per\\metre", "\\per\\metre", "metre",
                  {"The dsi string contains a \\per missing a numerator or denominator! Given string: \\per\\metre"}},
        ParseCase{"\\per", "\\per", "",
                  {"The dsi string contains a \\per missing a numerator or denominator! Given string: \\per",
                   "The dsi string contains a \\per missing a numerator or denominator! Given string: \\per"}},
        ParseCase{"\\metre\\per\\second\\per\\kelvin", "\\metre\\per\\second\\per\\kelvin",
                  "metre / second / kelvin",
                  {"The dsi string contains more than one \\per, does not match specs! Given string: "
                   "\\metre\\per\\second\\per\\kelvin"}},
        ParseCase{"\\metre\\persecond", "\\metre\\persecond", "metre / second",
                  {"String should start with \\, string given was «second»"}},
        ParseCase{"\\metre\\tothe2", "\\metre\\tothe2", "metre^2!",
                  {"The fragment tothe2 looks like an exponent, but does not contain { }! Treating 2 as the "
                   "exponent!"}},
        ParseCase{"\\metre\\tothe{2}second", "\\metre\\tothe{2}second", "metre^2! second",
                  {"The fragment tothe{2}second contained something after the } that could not be parsed! You "
                   "most likely forgot a \\, inserting as new fragment\u2026"}},
        ParseCase{"\\metre\\tothe{2}x}y{z", "\\metre\\tothe{2}x}y{z", "metre^2! x!",
                  {"The fragment tothe{2}x}y{z contained something after the } that could not be parsed! You "
                   "most likely forgot a \\, inserting as new fragment\u2026",
                   "The identifier «x» does not match any D-SI units!"}},
        ParseCase{"\\metre\\tothe{a}", "\\metre\\tothe{a}", "metre^a!", {"The exponent «a» is not a number!"}},
        ParseCase{"\\metre\\tothe{1_0}", "\\metre\\tothe{1_0}", "metre^10!",
                  {"The exponent «1_0» is not a number!"}},
        ParseCase{"\\metre\\tothe{1_2_3}", "\\metre\\tothe{1_2_3}", "metre^123!",
                  {"The exponent «1_2_3» is not a number!"}},
        ParseCase{"\\metre\\tothe{(2)}", "\\metre\\tothe{(2)}", "metre^(2)!",
                  {"The exponent «(2)» is not a number!"}},
        ParseCase{"\\metr", "\\metr", "metr!",
                  {"The identifier «metr» does not match any D-SI units! Did you mean one of these «\\metre»?"}},
        ParseCase{"\\xyz", "\\xyz", "xyz!", {"The identifier «xyz» does not match any D-SI units!"}},
        ParseCase{"\\kilo", "\\kilo", "kilo:!", {"This D-SI unit seems to be missing the base unit! «\\kilo»"}},
        ParseCase{"\\tothe{2}\\metre", "\\tothe{2}\\metre", "^2! metre",
                  {"This D-SI unit seems to be missing the base unit! «\\tothe{2}»"}},
        ParseCase{"\\kilo\\tothe{2}", "\\kilo\\tothe{2}", "kilo:^2!",
                  {"This D-SI unit seems to be missing the base unit! «\\kilo\\tothe{2}»"}},
        ParseCase{"\\metre\\tothe{2}\\kilo", "\\metre\\tothe{2}\\kilo", "metre^2 kilo:!",
                  {"This D-SI unit seems to be missing the base unit! «\\kilo»"}},
        ParseCase{"\\kilo\\xyz", "\\kilo\\xyz", "kilo:! xyz!",
                  {"This D-SI unit seems to be missing the base unit! «\\kilo»",
                   "The identifier «xyz» does not match any D-SI units!"}},
        ParseCase{"\\xyz\\tothe{2}", "\\xyz\\tothe{2}", "xyz! ^2!",
                  {"The identifier «xyz» does not match any D-SI units!",
                   "This D-SI unit seems to be missing the base unit! «\\tothe{2}»"}},
        ParseCase{"\\", "\\", "!",
                  {"The identifier «» does not match any D-SI units! Did you mean one of these «\\»?"}},
        ParseCase{"\\tothe{}\\metre", "\\tothe{}\\metre", "metre!",
                  {"The exponent «» is not a number!",
                   "The identifier «metre» does not match any D-SI units! Did you mean one of these «\\metre, "
                   "\\ampere, \\hectare»?"}},
        ParseCase{"\\metre\\tothe{1e999999999}", "\\metre\\tothe{1e999999999}", "metre^1e999999999!",
                  {"The exponent «1e999999999» is not a number!"}}));

// Strings that begin with neither "\" nor "|" are reference-point strings.
INSTANTIATE_TEST_SUITE_P(
    ReferencePoint, ParseTable,
    ::testing::Values(
        ParseCase{"kg.mm2.ns-2.\u2103", "kg.mm2.ns-2.\u2103", "kilogram milli:metre^2 nano:second^-2 degreecelsius", {}},
        ParseCase{"m.s-1", "m.s-1", "metre second^-1", {}},
        ParseCase{"kg", "kg", "kilogram", {}},
        ParseCase{"g", "g", "gram", {}},
        ParseCase{"mg", "mg", "milli:gram", {}},
        // The kilogram takes no prefix here either: "kkg" would be written
        // "\kilo\kilogram", which is no D-SI unit.
        ParseCase{"kkg", "kkg", "kkg!", {"The kilogram takes no prefix: prefixes are applied to the gram, so «kkg» is no unit!"},
                  true},
        ParseCase{"dam", "dam", "deca:metre", {}},
        ParseCase{"dau", "dau", "deca:atomicmassunit", {}},
        ParseCase{"kiB", "kiB", "kibi:byte", {}},
        ParseCase{"kB", "kB", "kilo:byte", {}},
        ParseCase{"B", "B", "byte", {}},
        // Keywords too long to be stored inline in a text.
        ParseCase{"e.au.ke", "e.au.ke", "elementarycharge astronomicalunit kilo:elementarycharge", {}},
        ParseCase{"cd.Pa.min.ha.T.h.d.c", "cd.Pa.min.ha.T.h.d.c",
                  "candela pascal minute hectare tesla hour day clight", {}},
        ParseCase{"metre2", "metre2", "metre^2", {}},
        ParseCase{"m1_2", "m1_2", "metre^1/2", {}},
        ParseCase{"m2_4", "m2_4", "metre^1/2", {}},
        ParseCase{"m-1_2", "m-1_2", "metre^-1/2", {}},
        ParseCase{"m+2", "m+2", "metre^2", {}},
        ParseCase{"m02", "m02", "metre^2", {}},
        ParseCase{"\u00B5m", "\u00B5m", "micro:metre", {}},
        ParseCase{"\u03A9.\u00B0", "\u03A9.\u00B0", "ohm degree", {}},
        ParseCase{" m ", " m ", "metre", {}},
        ParseCase{"KiB", "KiB", "KiB!", {"Unknown unit in BIPM-RP string: «KiB»"}, true},
        ParseCase{"kilometre", "kilometre", "kilometre!", {"Unknown unit in BIPM-RP string: «kilometre»"}, true},
        ParseCase{"degreeCelsius", "degreeCelsius", "degreeCelsius!",
                  {"Unknown unit in BIPM-RP string: «degreeCelsius»"}, true},
        ParseCase{"m2_0", "m2_0", "m2_0!", {"Invalid fraction format in exponent: «2_0»"}, true},
        ParseCase{"m-2_0", "m-2_0", "m-2_0!", {"Invalid fraction format in exponent: «-2_0»"}, true},
        ParseCase{"\u03BCm", "\u03BCm", "\u03BCm!", {"Invalid BIPM-RP component: «\u03BCm»"}, true},
        ParseCase{"m.", "m.", "m.!", {"Invalid BIPM-RP component: «»"}, true},
        ParseCase{"m..s", "m..s", "m..s!", {"Invalid BIPM-RP component: «»"}, true},
        ParseCase{" \t", " \t", " \t!", {"Invalid BIPM-RP component: «»"}, true},
        ParseCase{"\u00C5", "\u00C5", "\u00C5!", {"Invalid BIPM-RP component: «\u00C5»"}, true},
        ParseCase{"%", "%", "%!", {"Invalid BIPM-RP component: «%»"}, true},
        ParseCase{"m s", "m s", "m s!", {"Invalid BIPM-RP component: «m s»"}, true},
        ParseCase{"m2x", "m2x", "m2x!", {"Invalid BIPM-RP component: «m2x»"}, true},
        ParseCase{"m.xyz", "m.xyz", "m.xyz!", {"Unknown unit in BIPM-RP string: «xyz»"}, true},
        // Exponents beyond 64 bits are refused rather than wrapped.
        ParseCase{"m99999999999999999999", "m99999999999999999999", "m99999999999999999999!",
                  {"Invalid BIPM-RP component: «m99999999999999999999»"}, true},
        ParseCase{"m1_99999999999999999999", "m1_99999999999999999999", "m1_99999999999999999999!",
                  {"Invalid BIPM-RP component: «m1_99999999999999999999»"}, true},
        ParseCase{"m9223372036854775807", "m9223372036854775807", "metre^9223372036854775807", {}}));

TEST(DsiParser, EachWarningIsSentToTheDiagnosticsChannelAsItIsFound) {
    diagnostics::Capture capture;
    // One string with several kinds of defect: doubled backslashes, a space, an unknown identifier
    // and empty sides around "\per". That gives warnings from different steps of the parsing,
    // whose order can then be compared.
    auto result = DsiParser::instance().parse("\\\\metre \\xyz\\per\\per");
    // The channel and the result must hold the same texts in the same order. This holds for
    // strings in backslash notation; a reference-point string can send a message that the result
    // leaves out.
    EXPECT_EQ(capture.messages(), result.warnings);
    for (const auto& notice : capture.notices()) EXPECT_EQ(notice.category, diagnostics::Category::Runtime);
}

TEST(DsiParser, MarkedNonDsiUnitIsANoticeOnly) {
    diagnostics::Capture capture;
    auto result = DsiParser::instance().parse("|myUnit");
    EXPECT_TRUE(result.warnings.empty());
    // ASSERT instead of EXPECT, because the lines below index the first notice and must not run on
    // an empty list.
    ASSERT_EQ(capture.notices().size(), 1u);
    EXPECT_EQ(capture.notices()[0].message, "Parsing a correctly marked non D-SI unit!");
    EXPECT_EQ(capture.notices()[0].category, diagnostics::Category::NonDsiUnit);
}

TEST(DsiParser, DoubleBackslashBeforeReferencePointIsNoticedButNotReturned) {
    diagnostics::Capture capture;
    // The input holds two backslashes between m and s. It begins with neither a backslash nor a
    // bar, so after they are collapsed it is read as a reference-point string and fails as the
    // single component "m\s".
    auto result = DsiParser::instance().parse("m\\\\s");
    EXPECT_EQ(result.warnings, Warnings{"Invalid BIPM-RP component: «m\\s»"});
    // The channel gets both messages, the collapse first, while the result carries just the one
    // about the component.
    EXPECT_EQ(capture.messages(), (Warnings{"Double backslash found in string, treating as one backslash: «m\\\\s»",
                                            "Invalid BIPM-RP component: «m\\s»"}));
}

TEST(DsiParser, InvalidUtf8GivesWarningsNotFailures) {
    diagnostics::Capture capture;
    // Bytes that are not UTF-8 in each position that is treated differently: an identifier, a
    // reference-point string, an exponent, a marked unit, and the text after a valid prefix.
    const std::string inputs[] = {"\\\xFF\xFE", "\xC3", "\\metre\\tothe{\xE2\x82}", "|\x80", "\\kilo\xC0\xAF"};
    for (const auto& input : inputs) {
        auto result = DsiParser::instance().parse(input);
        // Either a warning or the non-D-SI flag is enough. The marked unit "|\x80" is taken as it
        // stands, so it may come without a warning.
        EXPECT_FALSE(result.warnings.empty() && !result.non_dsi_unit) << input;
    }
}

// A string of many defects gives a message per defect; each quotes a long
// input shortened in the middle, so that the output grows with the input
// and not with its square.
TEST(DsiParser, MessagesQuoteAVeryLongInputShortenedInTheMiddle) {
    diagnostics::Capture quiet;
    std::string pers;
    for (int i = 0; i < 1000; ++i) pers += "\\per";
    auto result = DsiParser::instance().parse(pers);
    // A thousand "\per" have 1001 empty sides, and each gives a warning, just as the single "\per"
    // in the table gives two.
    ASSERT_EQ(result.warnings.size(), 1001u);
    std::string missing = "The dsi string contains a \\per missing a numerator or denominator! Given string: ";
    // Quoting the 4000 characters in full 1001 times would take about 4 MB. Each message carries
    // the first and last 100 characters with an ellipsis between them.
    EXPECT_EQ(result.warnings.back(), missing + pers.substr(0, 100) + "\u2026" + pers.substr(pers.size() - 100));

    // Characters are kept whole; an input of up to 200 characters is quoted as it is.
    std::string micro;
    // The micro sign takes two bytes, which sets characters and bytes apart in the lengths below.
    for (int i = 0; i < 250; ++i) micro += "\u00B5";
    std::string text = "\\per" + micro + "\\per\\metre";
    // 100 characters from the front are the 4 of "\per" and 96 micro signs, hence 4 + 2 * 96
    // bytes. 100 from the back are the 10 of "\per\metre" and 90 micro signs, hence 10 + 2 * 90
    // bytes. Cutting at 100 bytes would give a shorter quotation.
    std::string shortened = text.substr(0, 4 + 2 * 96) + "\u2026" + text.substr(text.size() - (10 + 2 * 90));
    EXPECT_EQ(DsiParser::instance().parse(text).warnings[0], missing + shortened);
    // This text has 4 + 100 + 10 = 114 characters but 214 bytes, so quoting it in full shows that
    // the limit of 200 counts characters.
    std::string short_text = "\\per" + micro.substr(0, 2 * 100) + "\\per\\metre";
    EXPECT_EQ(DsiParser::instance().parse(short_text).warnings[0], missing + short_text);
}

TEST(DsiParser, NodeListText) {
    // Each inner list is one side of a "\per": the first is the numerator and each later one a
    // further divisor. An empty prefix writes nothing, and a node built without an exponent gets
    // no "\tothe".
    DsiTree tree{{DsiUnitNode("kilo", "metre")}, {DsiUnitNode("", "second", 2)}, {DsiUnitNode("", "kelvin")}};
    EXPECT_EQ(DsiParser::dsi_str_from_nodes(tree), "\\kilo\\metre\\per\\second\\tothe{2}\\per\\kelvin");
    // A tree without any lists gives an empty text, with no stray separator.
    EXPECT_EQ(DsiParser::dsi_str_from_nodes({}), "");
}

struct SuggestionCase {
    std::string identifier;
    std::vector<std::string> suggestions;
};

TEST(GetClosestStr, SuggestsUpToThreeKeywordsBestFirst) {
    // The order of the suggestions counts as well as their choice. For "ton" the keyword tonne
    // leads with 2 * 3 / 8 = 0.75. An exact keyword comes first in its own list, as "metre" does.
    // Upper case is not folded, so "METRE" finds nothing. The long run of "e" and the invalid
    // bytes must end in an empty list and not in an exception.
    const SuggestionCase cases[] = {
        {"metr", {"metre"}},
        {"meter", {"metre", "tera"}},
        // one, newton and dalton tie at two thirds: the greater texts win.
        {"ton", {"tonne", "one", "newton"}},
        {"metre", {"metre", "ampere", "hectare"}},
        {"METRE", {}},
        {"", {""}},
        {"tothe", {"tothe"}},
        {std::string(5000, 'e'), {}},
        {"\xFF\xFE", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(get_closest_str(c.identifier), c.suggestions) << c.identifier;
}

TEST(SimilarityRatio, MatchesGestaltPatternMatching) {
    // The ratio is twice the number of matched characters divided by the length of both texts
    // together. "metre" and "metr" share 4 of 5 + 4 characters, so 8 / 9.
    struct Case {
        std::string first, second;
        double ratio;
    };
    // Matching takes the longest common run first and then looks to its left and right separately.
    // For "abcd" and "bcda" the run is "bcd"; the "a" lies on opposite sides and does not count,
    // so 6 / 8. Two empty texts are defined as equal, which avoids a division by zero. In bytes
    // the micro-sign row would be 8 / 10 instead of 8 / 9.
    const Case cases[] = {
        {"metre", "metr", 0.8888888888888888}, {"ampere", "metre", 0.7272727272727273},
        {"hectare", "metre", 0.6666666666666666}, {"abcd", "bcda", 0.75},
        {"kilo", "ki\u00B5lo", 0.8888888888888888},  // counted in characters, not bytes
        {"", "", 1.0}, {"abc", "", 0.0}};
    // Exact comparison of doubles is intended: a different order of operations could change the
    // last digit and with it a tie between suggestions.
    for (const auto& c : cases) EXPECT_EQ(similarity_ratio(c.first, c.second), c.ratio) << c.first << " " << c.second;
}

TEST(DsiParserInstance, IsSharedAndKeepsItsSettingsUntilReset) {
    DsiParser& parser = DsiParser::instance();
    // Both values differ from the defaults checked at the end, so the reset has something to undo.
    parser.set_max_denominator(100);
    parser.create_per_by_division = false;
    EXPECT_EQ(&DsiParser::instance(), &parser);
    EXPECT_EQ(DsiParser::instance().max_denominator(), 100);
    // Other tests rely on the default settings of this same object. The checks before this line
    // are EXPECT, which do not leave the test on failure, so the reset is still reached.
    parser.reset_to_defaults();
    EXPECT_EQ(parser.max_denominator(), 10000);
    EXPECT_TRUE(parser.create_per_by_division);
}

TEST(DsiParserInstance, RefusesAMaxDenominatorBelowOne) {
    DsiParser& parser = DsiParser::instance();
    // Neither the default nor one of the refused bounds, so finding 7 afterwards shows that a
    // refused call leaves the earlier setting in place.
    parser.set_max_denominator(7);
    for (std::int64_t bound : {0, -1}) {
        try {
            parser.set_max_denominator(bound);
            ADD_FAILURE() << "accepted " << bound;
        } catch (const ValueError& error) {
            EXPECT_STREQ(error.what(), "max_denominator should be at least 1");
        }
        // Checked after each refusal: the bound must be tested before it is stored.
        EXPECT_EQ(parser.max_denominator(), 7);
    }
    parser.reset_to_defaults();
}

TEST(DsiParserInstance, InfoPrintsAndReturnsItsLine) {
    ::testing::internal::CaptureStdout();
    // The printed line is caught from standard output, so the capture has to be running before
    // this call. The four returned parts are the line itself and the pieces it is made of.
    auto [line, version, schema, repository] = DsiParser::instance().info();
    std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, line + "\n");
    EXPECT_EQ(version, "2.2.0");
    // Only the two ends of the schema address are pinned; the host between them may change without
    // breaking this test.
    EXPECT_TRUE(schema.starts_with("https://") && schema.ends_with("/si/v2.2.0/SI_Format.xsd")) << schema;
    EXPECT_TRUE(repository.starts_with("https://")) << repository;
    // The line is rebuilt from the returned parts, so the text and the single values cannot drift
    // apart. The spacing is part of the expectation, including the two spaces before "from:".
    EXPECT_EQ(line, "D-SI Parser Version: Calyra DsiParser using D-SI Schema Version: 2.2.0  from: " + repository +
                        " using D-SI Schema: " + schema + ".");
}

}  // namespace
}  // namespace calyra::units
