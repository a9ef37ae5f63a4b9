/*
 * Checks a single unit node, made of prefix, unit, exponent, scale factor and validity flag, from
 * construction through rendering, conversion to base units, comparison and hashing. Construction
 * normalises the exponent to a rational number, or keeps it as text and reports a notice, and the
 * later operations depend on which of the two it became. The bound on denominators lives in the
 * shared DsiParser instance, which is why the fixture resets it after each test. Two further
 * tests, outside the fixture, check the addresses that the unit library puts into its messages.
 */
#include "units/dsi_unit_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "support/diagnostics.h"
#include "calyra/errors.h"
#include "units/dsi_addresses.h"
#include "units/dsi_parser.h"

namespace calyra::units {
namespace {

// gtest builds a new fixture object for each test, so the capture is in place before the test body
// creates its first node.
class DsiUnitNodeTest : public ::testing::Test {
protected:
    // The parser is one instance for the whole process. A bound of 100 left behind would turn
    // "0.3333" into 1/3 in a later test that expects 3333/10000.
    void TearDown() override { DsiParser::instance().reset_to_defaults(); }
    diagnostics::Capture capture;
};

struct ExponentCase {
    std::string name;
    ExponentInput input;
    std::string expected;
};

TEST_F(DsiUnitNodeTest, ExponentNormalisation) {
    // The type of the input decides the path. Text is read as a decimal and limited to the bound:
    // 0.33333 would need denominator 100000 and becomes 1/3, while 3333/10000 still fits. Doubles
    // and rationals skip the bound, so 0.1 as a double keeps its exact binary value with
    // denominator 2^55, and 7/1000001 stays as given. Text that gives no number, 1/0 included, is
    // kept unchanged.
    const ExponentCase cases[] = {
        {"empty text is one", "", "1"},
        {"integer", 2, "2"},
        {"double taken exactly", 0.1, "3602879701896397/36028797018963968"},
        {"half as double", 0.5, "1/2"},
        {"decimal text", "0.1", "1/10"},
        {"fraction text", "1/2", "1/2"},
        {"spaced fraction", " -3 / 4 ", "-3/4"},
        {"near a third", "0.33333", "1/3"},
        {"within the bound", "0.3333", "3333/10000"},
        {"exponent notation", "1.5e1", "15"},
        {"underscore separates digits", "1_2", "12"},
        {"rational kept", Rational(7, 1000001), "7/1000001"},
        {"not a number", "abc", "abc"},
        {"zero denominator", "1/0", "1/0"},
    };
    for (const auto& c : cases) EXPECT_EQ(exponent_text(DsiUnitNode("", "metre", c.input).exponent), c.expected) << c.name;
}

TEST_F(DsiUnitNodeTest, TextThatIsNoNumberIsKeptAndReported) {
    // A bad exponent does not make the constructor throw; the caller learns of it from the notice
    // and from has_numeric_exponent().
    DsiUnitNode node("", "metre", "abc");
    EXPECT_FALSE(node.has_numeric_exponent());
    ASSERT_EQ(capture.notices().size(), 1u);
    EXPECT_EQ(capture.notices()[0].message, "Exponent «abc» is not a number!");
    EXPECT_EQ(capture.notices()[0].category, diagnostics::Category::Runtime);
}

TEST_F(DsiUnitNodeTest, MaxDenominatorAppliesToNodesBuiltAfterTheChange) {
    // The order matters: the bound is applied during construction, so this node keeps 333/1000
    // after the change, while the same text built later becomes 1/3, the nearest fraction with a
    // denominator up to 100.
    DsiUnitNode before("", "metre", "0.333");
    DsiParser::instance().set_max_denominator(100);
    DsiUnitNode after("", "metre", "0.333");
    EXPECT_EQ(exponent_text(before.exponent), "333/1000");
    EXPECT_EQ(exponent_text(after.exponent), "1/3");
}

// An exponent of one is left out, and a rational is written with an underscore, -1/2 as -1_2. That
// notation belongs to the string form: handed to the constructor as text, "1_2" means 12. A text
// exponent is printed as it stands.
TEST_F(DsiUnitNodeTest, StringForm) {
    EXPECT_EQ(DsiUnitNode("kilo", "metre", 2).str(), "\\kilo\\metre\\tothe{2}");
    EXPECT_EQ(DsiUnitNode("", "second", Rational(-1, 2)).str(), "\\second\\tothe{-1_2}");
    EXPECT_EQ(DsiUnitNode("", "metre").str(), "\\metre");
    EXPECT_EQ(DsiUnitNode("", "metre", -1).str(), "\\metre\\tothe{-1}");
    EXPECT_EQ(DsiUnitNode("", "metre", "1/0", false).str(), "\\metre\\tothe{1/0}");
}

struct LatexCase {
    DsiUnitNode node;
    std::string expected;
};

TEST_F(DsiUnitNodeTest, LatexForm) {
    // The denominator becomes the order of the root and the numerator stays as a power beneath it,
    // so 2/3 gives a cube root of the square. The last three nodes are built with valid set to
    // false, which lets the unknown parts be drawn in red instead of raising an error.
    const LatexCase cases[] = {
        {DsiUnitNode("kilo", "metre", 2), "\\mathrm{k}\\mathrm{m}^{2}"},
        {DsiUnitNode("", "metre", Rational(1, 2)), "\\sqrt{\\mathrm{m}}"},
        {DsiUnitNode("", "metre", Rational(3, 2)), "\\sqrt{\\mathrm{m}^{3}}"},
        {DsiUnitNode("", "metre", Rational(2, 3)), "\\sqrt[3]{\\mathrm{m}^{2}}"},
        {DsiUnitNode("", "metre", Rational(-1, 2)), "\\sqrt{\\mathrm{m}^{-1}}"},
        {DsiUnitNode("micro", "ohm"), "\\mbox{\u00B5}\\Omega"},
        {DsiUnitNode("", "foo", "x", false), "{\\color{red}\\mathrm{foo}}^{{\\color{red}\\mathrm{x}}}"},
        {DsiUnitNode("", "foo", 1, false), "{\\color{red}\\mathrm{foo}}"},
        {DsiUnitNode("kilo", "", 1, false), "{\\color{red}\\mathrm{k}{\\color{red}\\mathrm{}}}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.node.to_latex(), c.expected) << c.node.str();
}

// The unit library is this project's: incidents are reported on this
// project's issue page, or on the page a packager sets.
TEST(UnitLibraryAddresses, IncidentsGoToThisProjectsIssuePage) {
    // Rendering an unknown unit in a node whose flag defaults to valid raises the error wanted
    // here. If nothing is thrown, the empty string makes the comparisons below fail.
    auto message = [] {
        try {
            DsiUnitNode("", "foo").to_latex();
        } catch (const RuntimeError& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    EXPECT_EQ(message(), "Found invalid unit in valid node, this should not happen! Report this incident at: " +
                             std::string(DEFAULT_ISSUE_TRACKER_URL));
    EXPECT_TRUE(DEFAULT_ISSUE_TRACKER_URL.starts_with(PROJECT_HOME_URL));
    ::setenv("CALYRA_ISSUE_URL", "https://packager.example/bugs", 1);
    // The variable is read when the message is made, not once at start-up, so a second call in the
    // same process sees the new address. It is unset straight afterwards to keep it from reaching
    // later tests.
    const std::string chosen = message();
    ::unsetenv("CALYRA_ISSUE_URL");
    EXPECT_TRUE(chosen.ends_with("Report this incident at: https://packager.example/bugs")) << chosen;
}

// No address in the unit library names another project's tracker or
// repository.
TEST(UnitLibraryAddresses, NameNoOtherProjectsTrackerOrRepository) {
    for (std::string_view address : {DSI_REPOSITORY_URL, DEFAULT_ISSUE_TRACKER_URL, FRACTION_NOTATION_ISSUE_URL}) {
        EXPECT_EQ(address.find("github"), std::string_view::npos) << address;
        EXPECT_EQ(address.find("gitlab"), std::string_view::npos) << address;
    }
}

TEST_F(DsiUnitNodeTest, LatexOfADefectInAValidNodeFails) {
    // An unknown unit, a text exponent and a prefix without a unit, each with the flag left at
    // valid. With the flag at false such nodes are rendered in red, as LatexForm shows.
    const DsiUnitNode defects[] = {DsiUnitNode("", "foo"), DsiUnitNode("", "metre", "x"), DsiUnitNode("kilo", "")};
    for (const auto& node : defects) {
        try {
            node.to_latex();
            // Reached if to_latex() returns normally; it records a failure and lets the loop go on
            // to the next node.
            ADD_FAILURE() << node.str();
        } catch (const RuntimeError& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with(
                "Found invalid unit in valid node, this should not happen! Report this incident at: https://"));
        }
    }
}

// Writes each node as its string form, "*" and its factor, then "!" if it is invalid, with a space
// after every node. std::to_string gives six decimals, so tiny factors would read 0.000000; the
// electronvolt is therefore checked separately.
std::string describe(const std::vector<DsiUnitNode>& nodes) {
    std::string text;
    for (const auto& node : nodes)
        text += node.str() + "*" + std::to_string(node.scale_factor) + (node.valid ? "" : "!") + " ";
    return text;
}

TEST_F(DsiUnitNodeTest, ToBaseUnitsGoesOneLevelDeep) {
    struct Case {
        DsiUnitNode node;
        std::string expected;
    };
    // The whole factor goes to the first node and the others keep 1. For kilonewton squared that
    // is 1000² = 1000000, and the exponents 1, 1 and -2 of the newton double to 2, 2 and -4. An
    // hour squared gives 3600² = 12960000. The invalid radian comes back without "!", and an
    // unknown prefix is dropped with factor 1.
    const Case cases[] = {
        {DsiUnitNode("kilo", "newton", 2),
         "\\kilogram\\tothe{2}*1000000.000000 \\metre\\tothe{2}*1.000000 \\second\\tothe{-4}*1.000000 "},
        {DsiUnitNode("", "hour", 2), "\\second\\tothe{2}*12960000.000000 "},
        {DsiUnitNode("", "gram"), "\\kilogram*0.001000 "},
        {DsiUnitNode("kilo", "metre", 2), "\\metre\\tothe{2}*1000000.000000 "},
        {DsiUnitNode("", "byte"), "\\bit*8.000000 "},
        {DsiUnitNode("", "radian", 1, false), "\\radian*1.000000 "},
        {DsiUnitNode("", "metre", 1, true, 5.0), "\\metre*5.000000 "},
        {DsiUnitNode("", "joule", 1, true, 2.0), "\\kilogram*2.000000 \\metre\\tothe{2}*1.000000 \\second\\tothe{-2}*1.000000 "},
        {DsiUnitNode("bogus", "metre"), "\\metre*1.000000 "},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(c.node.to_base_units()), c.expected) << c.node.str();

    // One level deep means that the result stops at joule and is not broken down further into
    // kilogram, metre and second.
    auto electronvolt = DsiUnitNode("", "electronvolt").to_base_units();
    ASSERT_EQ(electronvolt.size(), 1u);
    EXPECT_EQ(electronvolt[0].unit, "joule");
    EXPECT_EQ(electronvolt[0].scale_factor, 1.602176634e-19);
}

TEST_F(DsiUnitNodeTest, ToBaseUnitsOfATextExponentFails) {
    EXPECT_THROW(DsiUnitNode("", "metre", "x", false).to_base_units(), TypeError);
}

// The result is the other prefix divided by this one, raised to the exponent: milli against none,
// squared, is (1/0.001)² = 1000000. The scale factor 7.0 plays no part. Differing units or
// exponents give NaN, which needs isnan because NaN equals nothing, itself included. An unknown
// prefix or a text exponent throws, even when both texts agree.
TEST_F(DsiUnitNodeTest, IsScaledComparesPrefixesOnly) {
    EXPECT_DOUBLE_EQ(DsiUnitNode("kilo", "metre").is_scaled(DsiUnitNode("", "metre")), 0.001);
    EXPECT_DOUBLE_EQ(DsiUnitNode("milli", "second", 2).is_scaled(DsiUnitNode("", "second", 2)), 1000000.0);
    EXPECT_DOUBLE_EQ(DsiUnitNode("", "metre", 1, true, 7.0).is_scaled(DsiUnitNode("", "metre")), 1.0);
    EXPECT_TRUE(std::isnan(DsiUnitNode("", "metre", 2).is_scaled(DsiUnitNode("", "metre", 3))));
    EXPECT_TRUE(std::isnan(DsiUnitNode("", "metre").is_scaled(DsiUnitNode("", "second"))));
    EXPECT_THROW(DsiUnitNode("bogus", "metre").is_scaled(DsiUnitNode("", "metre")), ValueError);
    EXPECT_THROW(DsiUnitNode("", "metre", "x").is_scaled(DsiUnitNode("", "metre", "x")), TypeError);
}

TEST_F(DsiUnitNodeTest, RemovePrefixFoldsItIntoTheScaleFactorOnce) {
    DsiUnitNode node("kilo", "metre", 2);
    // The prefix is cleared as its value, 1000² here, goes into the factor, so a second call finds
    // nothing left to fold in. The method changes the node itself and returns a reference to it.
    node.remove_prefix();
    EXPECT_EQ(node.prefix, "");
    EXPECT_EQ(node.scale_factor, 1000000.0);
    node.remove_prefix();
    EXPECT_EQ(node.scale_factor, 1000000.0);
    EXPECT_EQ(&node.remove_prefix(), &node);
}

TEST_F(DsiUnitNodeTest, EqualityAndHashIgnoreValidity) {
    DsiUnitNode valid("kilo", "metre", 2, true);
    DsiUnitNode invalid("kilo", "metre", 2, false);
    EXPECT_EQ(valid, invalid);
    EXPECT_EQ(valid.hash(), invalid.hash());
    // The hash is taken over prefix, unit, exponent and factor joined by semicolons, with a
    // fraction written 1/2. Validity is left out because equality ignores it, and equal nodes must
    // hash alike to work in unordered containers.
    EXPECT_EQ(valid.hash(), std::hash<std::string>{}("kilo;metre;2;1.0"));
    EXPECT_EQ(DsiUnitNode("", "metre", Rational(1, 2)).hash(), std::hash<std::string>{}(";metre;1/2;1.0"));

    EXPECT_NE(valid, DsiUnitNode("kilo", "metre", 3));
    EXPECT_NE(valid, DsiUnitNode("kilo", "metre", 2, true, 2.0));
    EXPECT_NE(valid, DsiUnitNode("", "metre", 2));
    // Equality looks at the normalised exponent, not at how it was given; exponents that stayed
    // text are compared as text.
    EXPECT_EQ(DsiUnitNode("", "metre", "0.5"), DsiUnitNode("", "metre", Rational(1, 2)));
    EXPECT_NE(DsiUnitNode("", "metre", "x"), DsiUnitNode("", "metre", "y"));
}

}  // namespace
}  // namespace calyra::units
