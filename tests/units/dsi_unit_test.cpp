/*
 * Checks how a DsiUnit is made from a text, from a JSON value or from ready nodes, and how str()
 * writes it back. The three ways fill the same fields, and the tests read these directly: the
 * tree, the warnings, the two flags, the scale factor and the source text. A parsed tree is
 * compared through tree_text, which turns it into one short line. The fixture's Capture collects
 * the notices raised while units are built, and two tests compare these with what the units
 * themselves hold.
 */
#include "units/dsi_unit.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/diagnostics.h"
#include "tree_text.h"

namespace calyra::units {
namespace {

using testing::tree_text;
using Warnings = std::vector<std::string>;

class DsiUnitTest : public ::testing::Test {
protected:
    // A member of the fixture, so it is in place before the test body builds its first unit.
    diagnostics::Capture capture;
};

TEST_F(DsiUnitTest, ParsedUnitTakesTheParseResult) {
    DsiUnit unit("\\metre\\per\\second");
    EXPECT_EQ(unit.dsi_string, "\\metre\\per\\second");
    EXPECT_EQ(tree_text(unit.tree), "metre / second");
    EXPECT_TRUE(unit.warnings.empty());
    EXPECT_TRUE(unit.valid);
    EXPECT_FALSE(unit.non_dsi_unit);
    EXPECT_EQ(unit.scale_factor, 1.0);
    // The hash is made on demand, so a unit that has just been parsed holds none.
    EXPECT_FALSE(unit._hash_value);
    EXPECT_EQ(unit.str(), "\\metre\\per\\second");
}

// The two flags are independent: |xyz is a valid non-D-SI unit, KiB an invalid one, and
// \metre\tothe{a} an invalid D-SI unit.
struct UnitCase {
    std::string input;
    std::string str;
    bool valid;
    bool non_dsi_unit;
    Warnings warnings;
};

TEST_F(DsiUnitTest, ConstructionFromText) {
    // An empty text turns into NULL behind a bar, and the unknown KiB is kept whole behind one.
    // km.s-2 is accepted as input but written back in the backslash form.
    const UnitCase cases[] = {
        {"", "|NULL", false, true, {"Given D-SI string is empty!"}},
        {"|xyz", "|xyz", true, true, {}},
        {"|", "|", true, true, {}},
        {"\\kilo\\metre\\tothe{2}", "\\kilo\\metre\\tothe{2}", true, false, {}},
        {"km.s-2", "\\kilo\\metre\\second\\tothe{-2}", true, false, {}},
        {"\\metre\\tothe{1_0}", "\\metre\\tothe{10}", false, false, {"The exponent «1_0» is not a number!"}},
        {"\\metre\\tothe{a}", "\\metre\\tothe{a}", false, false, {"The exponent «a» is not a number!"}},
        // All fractions are written, so the text reads back to the same tree.
        {"\\metre\\per\\second\\per\\kelvin", "\\metre\\per\\second\\per\\kelvin", false, false,
         {"The dsi string contains more than one \\per, does not match specs! Given string: "
          "\\metre\\per\\second\\per\\kelvin"}},
        {"KiB", "|KiB", false, true, {"Unknown unit in BIPM-RP string: «KiB»"}},
    };
    for (const auto& c : cases) {
        DsiUnit unit(c.input);
        // The rows share one test, so the streamed input is what tells which of them failed.
        EXPECT_EQ(unit.str(), c.str) << c.input;
        EXPECT_EQ(unit.valid, c.valid) << c.input;
        EXPECT_EQ(unit.non_dsi_unit, c.non_dsi_unit) << c.input;
        EXPECT_EQ(unit.warnings, c.warnings) << c.input;
    }
}

TEST_F(DsiUnitTest, WrittenFormOfASoundUnitReadsBackToTheSameTree) {
    // The exponents cover zero, the lowest 64-bit integer, a value beyond the range of a double, a
    // small negative decimal and a decimal of 291 characters. None of them may lose a digit on the
    // way.
    const std::string inputs[] = {"\\kilo\\metre\\per\\second\\tothe{2}", "kg.mm2.ns-2", "m0",
                                  "m-9223372036854775808", "\\metre\\tothe{1e309}", "\\metre\\tothe{-0.0000001}",
                                  "\\metre\\tothe{" + std::string(200, '7') + "." + std::string(90, '3') + "}"};
    for (const auto& input : inputs) {
        DsiUnit unit(input);
        // ASSERT ends the test here, because reading back says nothing about a unit that was not
        // sound to begin with.
        ASSERT_TRUE(unit.valid) << input;
        DsiUnit again(unit.str());
        EXPECT_TRUE(again.valid) << unit.str();
        // Trees are compared, not texts: kg.mm2.ns-2 comes back in the backslash form, so its
        // strings differ.
        EXPECT_EQ(again.tree, unit.tree) << unit.str();
    }
}

TEST_F(DsiUnitTest, CopiesAreDeep) {
    DsiUnit original("\\kilo\\metre");
    DsiUnit copy = original;
    // A shared tree would change the original as well. str() follows the edited tree, not the text
    // the copy was parsed from.
    copy.tree[0][0].prefix = "milli";
    EXPECT_EQ(original.str(), "\\kilo\\metre");
    EXPECT_EQ(copy.str(), "\\milli\\metre");
}

TEST_F(DsiUnitTest, ValueThatIsNotATextGivesTheSingleWarningUnit) {
    const nlohmann::json values[] = {nullptr, nlohmann::json::object({{"@refType", "basic"}}), 42};
    const std::string texts[] = {"null", "{\"@refType\":\"basic\"}", "42"};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        DsiUnit unit = DsiUnit::from_json(values[i]);
        Warnings expected{"Given D-SI string is not a text: «" + texts[i] + "»"};
        EXPECT_EQ(unit.warnings, expected);
        EXPECT_TRUE(unit.tree.empty());
        EXPECT_FALSE(unit.valid);
        // Unlike an empty text, a value that is no text at all is not marked as a non-D-SI unit.
        EXPECT_FALSE(unit.non_dsi_unit);
        EXPECT_EQ(unit.scale_factor, 1.0);
        EXPECT_EQ(unit.str(), "");
    }
    // One notice for each of the three units. ASSERT guards the access to the first element below.
    ASSERT_EQ(capture.notices().size(), 3u);
    EXPECT_EQ(capture.notices()[0].category, diagnostics::Category::General);
}

TEST_F(DsiUnitTest, JsonTextIsParsed) {
    // ordered_json and json are different types, so both are tried.
    EXPECT_EQ(DsiUnit::from_json(nlohmann::ordered_json("\\metre")).str(), "\\metre");
    EXPECT_TRUE(DsiUnit::from_json(nlohmann::json("\\metre")).valid);
}

TEST_F(DsiUnitTest, FromDsiTree) {
    // With an empty first argument the text is written from the nodes. A given text is stored as
    // it stands, as with \metre\metre below.
    DsiUnit built = DsiUnit::from_dsi_tree("", {{DsiUnitNode("", "metre", 2)}});
    EXPECT_EQ(built.dsi_string, "\\metre\\tothe{2}");
    EXPECT_TRUE(built.valid);

    // One warning passed in is enough to make the unit invalid.
    DsiUnit warned = DsiUnit::from_dsi_tree("", {{DsiUnitNode("", "metre", 2)}}, {"something"});
    EXPECT_FALSE(warned.valid);
    EXPECT_EQ(warned.warnings, Warnings{"something"});

    DsiUnit kept = DsiUnit::from_dsi_tree("\\metre\\metre", {{DsiUnitNode("", "metre", 2)}});
    EXPECT_EQ(kept.dsi_string, "\\metre\\metre");

    // With the non-D-SI flag the given nodes are not used: the tree becomes a single invalid node
    // that holds the text, so metre is gone.
    DsiUnit non_dsi = DsiUnit::from_dsi_tree("abc", {{DsiUnitNode("", "metre")}}, {}, true);
    EXPECT_EQ(tree_text(non_dsi.tree), "abc!");
    EXPECT_EQ(non_dsi.str(), "|abc");

    DsiUnit empty = DsiUnit::from_dsi_tree("");
    EXPECT_TRUE(empty.tree.empty());
    EXPECT_EQ(empty.str(), "");

    // The factor appears once in the text although the node and the unit both carry 1000.0.
    DsiUnit scaled = DsiUnit::from_dsi_tree("", {{DsiUnitNode("", "metre", 2, true, 1000.0)}}, {}, false, 1000.0);
    EXPECT_EQ(scaled.str(), "1000.0*\\metre\\tothe{2}");
    EXPECT_EQ(DsiUnit::from_dsi_tree("", {{DsiUnitNode("", "metre")}}, {}, false, 1e-6).str(), "1e-06*\\metre");
}

TEST_F(DsiUnitTest, NonDsiStringFormKeepsOneBar) {
    EXPECT_EQ(DsiUnit::from_dsi_tree("|abc", {}, {}, true).str(), "|abc");
    // The constructor turns an empty text into |NULL; here the bar stays alone.
    EXPECT_EQ(DsiUnit::from_dsi_tree("", {}, {}, true).str(), "|");
}

TEST_F(DsiUnitTest, EveryWarningReachesTheDiagnosticsChannelInOrder) {
    DsiUnit unit("\\metre \\xyz\\tothe2\\per\\per");
    // Whole lists are compared, so a missing, repeated or reordered notice fails.
    EXPECT_EQ(capture.messages(), unit.warnings);
}

// Hostile texts must end in warnings, quickly and without failing.
TEST_F(DsiUnitTest, HostileTextsGiveWarnings) {
    // The text with a zero byte is given its length, 7, because std::string would otherwise stop
    // at that byte and leave a lone backslash. The last two inputs are not valid UTF-8.
    const std::string inputs[] = {
        "\\metre\\tothe{1e999999999}",
        "\\metre\\tothe{" + std::string(1000, '9') + "}",
        "\\metre\\tothe{0." + std::string(100000, '1') + "}",
        "m" + std::string(1000, '9'),
        "m1_" + std::string(1000, '0'),
        std::string(100000, '\\'),
        "\\" + std::string(100000, 'x'),
        "\\tothe{" + std::string(100000, '{'),
        std::string("\\\0metre", 7),
        "\xFF\xFE\xFD",
        "\\\xC3\x28",
    };
    for (const auto& input : inputs) {
        DsiUnit unit(input);
        // Cut to 40 characters, since some inputs are 100000 long.
        EXPECT_FALSE(unit.warnings.empty()) << input.substr(0, 40);
        EXPECT_FALSE(unit.valid) << input.substr(0, 40);
    }
}

}  // namespace
}  // namespace calyra::units
