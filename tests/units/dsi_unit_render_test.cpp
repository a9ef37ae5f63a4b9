/*
 * Checks how a DsiUnit, parsed from text or built from nodes, is written as UTF-8, LaTeX, the
 * compact to_sirp text and its PID form, and how equality, hashing and repr treat it. The larger
 * suites send a table of case structs through one TEST_P body, while single tests build their
 * trees by hand with from_dsi_tree or the helper scaled. Several of them hold a
 * diagnostics::Capture for the length of a test, and one reads the notices back from it. In the
 * hash tests the order of calls matters: a plain to_sirp stores a hash in the unit, the PID form
 * does not.
 */
#include "units/dsi_unit_render.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/diagnostics.h"
#include "calyra/errors.h"
#include "support/number_text.h"
#include "units/dsi_addresses.h"

namespace calyra::units {
namespace {

// A std::string, so that + joins it with the pid column of the table.
const std::string PID_BASE(SI_UNIT_PID_BASE_URL);

// One input with its four expected texts. sirp may be empty while pid is not: for \foo the compact
// text drops the unit, but the PID form still names it.
struct RenderCase {
    std::string input;
    std::string utf8;
    std::string latex;
    std::string sirp;
    std::string pid;  // without the base address
};

// GoogleTest finds this overload through the argument's namespace and shows the input in a failure
// message instead of the raw bytes of the struct.
void PrintTo(const RenderCase& c, std::ostream* out) { *out << c.input; }

class Renderings : public ::testing::TestWithParam<RenderCase> {
protected:
    // GoogleTest builds a new fixture for each row, so notices from one unit do not carry over to
    // the next.
    diagnostics::Capture quiet;
};

TEST_P(Renderings, OfParsedUnits) {
    const auto& c = GetParam();
    DsiUnit unit(c.input);
    EXPECT_EQ(to_utf8(unit), c.utf8);
    EXPECT_EQ(to_latex(unit), c.latex);
    EXPECT_EQ(to_sirp(unit), c.sirp);
    // The flag selects the PID form, which spells names out behind the base address:
    // kilometre.second-2 where the compact text has km.s-2.
    EXPECT_EQ(to_sirp(unit, true), PID_BASE + c.pid);
}

// \per starts a new fraction, which UTF-8 and LaTeX keep (km/s², \frac) and to_sirp folds into a
// negative exponent (km.s-2). The last row starts from that folded text and has one fraction, so
// UTF-8 shows kms⁻² without a slash. An exponent of one half becomes a square root in LaTeX, with
// a minus sign kept under the root.
INSTANTIATE_TEST_SUITE_P(
    Table, Renderings,
    ::testing::Values(
        RenderCase{"\\kilo\\metre\\per\\second\\tothe{2}", "km/s²", "$$\\frac{\\mathrm{k}\\mathrm{m}}{\\mathrm{s}^{2}}$$",
                   "km.s-2", "kilometre.second-2"},
        RenderCase{"\\metre\\per\\second", "m/s", "$$\\frac{\\mathrm{m}}{\\mathrm{s}}$$", "m.s-1", "metre.second-1"},
        RenderCase{"\\metre\\tothe{1_2}", "m¹ᐟ²", "$$\\sqrt{\\mathrm{m}}$$", "m1_2", "metre1_2"},
        RenderCase{"\\metre\\tothe{-1_2}", "m⁻¹ᐟ²", "$$\\sqrt{\\mathrm{m}^{-1}}$$", "m-1_2", "metre-1_2"},
        RenderCase{"\\degreecelsius", "℃", "$$^\\circ\\mathrm{C}$$", "℃", "degreeCelsius"},
        RenderCase{"\\micro\\metre", "µm", "$$\\mbox{µ}\\mathrm{m}$$", "µm", "micrometre"},
        RenderCase{"\\kibi\\byte", "kiB", "$$\\mathrm{Ki}\\mathrm{Byte}$$", "kiB", "kibibyte"},
        RenderCase{"\\metre\\tothe{0}", "m", "$$\\mathrm{m}^{0}$$", "m0", "metre0"},
        RenderCase{"\\one", "1", "$$1$$", "1", "one"},
        RenderCase{"\\atomicunittime\\tothe{2}", "a.u.time²", "$$\\mathrm{a.u.\\,time}^{2}$$", "a.u. time2",
                   "atomicunittime2"},
        // The bel shares its symbol with the byte but keeps its own name.
        RenderCase{"\\bel", "B", "$$\\mathrm{B}$$", "B", "bel"},
        // Each fraction after the first divides.
        RenderCase{"\\metre\\per\\second\\per\\kelvin", "m/s/K",
                   "$$\\mathrm{m}{\\color{red}/}\\mathrm{s}{\\color{red}/}\\mathrm{K}$$", "m.s-1.K-1",
                   "metre.second-1.kelvin-1"},
        // Unknown units: flagged, shown in red, left out of the compact text.
        RenderCase{"\\foo", "⚠foo⚠", "$${\\color{red}\\mathrm{foo}}$$", "", "foo"},
        RenderCase{"\\metre\\foo", "m⚠foo⚠", "$$\\mathrm{m}{\\color{red}\\mathrm{foo}}$$", "m.", "metre.foo"},
        RenderCase{"|abc", "|abc", "$$\\textpipe\\mathrm{abc}$$", "", "abc"},
        RenderCase{"", "|NULL", "$$\\textpipe\\mathrm{NULL}$$", "", "NULL"},
        RenderCase{"km.s-2", "kms⁻²", "$$\\mathrm{k}\\mathrm{m}\\mathrm{s}^{-2}$$",
                   "km.s-2", "kilometre.second-2"}));

// The text is replaced character by character. One without a raised form passes through, so x2
// gives x².
TEST(Utf8, SuperscriptsEveryCharacterItKnows) {
    EXPECT_EQ(exponent_to_utf8("0123456789"), "⁰¹²³⁴⁵⁶⁷⁸⁹");
    EXPECT_EQ(exponent_to_utf8("-1/2"), "⁻¹ᐟ²");
    EXPECT_EQ(exponent_to_utf8("+2.5"), "⁺²˙⁵");
    EXPECT_EQ(exponent_to_utf8("x2"), "x²");
}

TEST(Utf8, ShowsTextExponentsAndUnknownPrefixes) {
    diagnostics::Capture quiet;
    // An exponent that is not a number stays as plain text behind the unit and is not raised.
    EXPECT_EQ(to_utf8(DsiUnit("\\metre\\tothe{a}")), "ma");
    // Building the tree by hand lets the unknown prefix huge reach to_utf8, which flags the prefix
    // alone and writes metre as usual.
    auto unit = DsiUnit::from_dsi_tree("", {{DsiUnitNode("huge", "metre", 2)}});
    EXPECT_EQ(to_utf8(unit), "⚠huge⚠m²");
}

TEST(Utf8, EmptyTreeOfAFailedParseIsEmpty) {
    diagnostics::Capture quiet;
    // An empty input text renders as |NULL, but from_non_text leaves a tree without nodes, so
    // there is nothing to write.
    EXPECT_EQ(to_utf8(DsiUnit::from_non_text("null")), "");
}

// A unit with a factor in front, as the algebra builds them.
DsiUnit scaled(double factor, DsiFraction nodes) { return DsiUnit::from_dsi_tree("", {std::move(nodes)}, {}, false, factor); }

TEST(ScaleFactor, StandsInFrontOfUtf8AndLatex) {
    // Here the factor stays a number even though 1000 is the scale of kilo; turning it into a
    // prefix is left to to_sirp.
    auto unit = scaled(1000.0, {DsiUnitNode("", "metre", 2)});
    EXPECT_EQ(to_utf8(unit), "1000.0*m²");
    EXPECT_EQ(to_latex(unit), "$$1000.0\\cdot\\mathrm{m}^{2}$$");
}

// An empty sirp and an unset one mean different things: "" expects an empty text, nullopt expects
// a NotImplementedError.
struct ScaledSirpCase {
    std::string name;
    double factor;
    DsiFraction nodes;
    std::optional<std::string> sirp;  // none: the factor cannot be written as a prefix
};

void PrintTo(const ScaledSirpCase& c, std::ostream* out) { *out << c.name; }

class ScaledSirp : public ::testing::TestWithParam<ScaledSirpCase> {};

// A factor passes if it is the scale of a prefix and the first node, if there is one, has exponent
// 1 and no prefix yet. With 0.001, metre and second^-1 give mm.s-1: the first node takes the
// prefix and the later one stays bare.
TEST_P(ScaledSirp, FactorBecomesThePrefixOfTheFirstNode) {
    const auto& c = GetParam();
    auto unit = scaled(c.factor, c.nodes);
    if (!c.sirp) {
        // Written out instead of EXPECT_THROW because the message is checked as well. FAIL leaves
        // the test at once if nothing was thrown.
        try {
            to_sirp(unit);
            FAIL() << "expected NotImplementedError";
        } catch (const NotImplementedError& error) {
            EXPECT_EQ(std::string(error.what()), "Unsupported scale factor for SI RP: " + shortest_number_text(c.factor));
        }
        // Ends the throwing cases here: below, to_sirp would throw again and c.sirp holds no value
        // to read.
        return;
    }
    EXPECT_EQ(to_sirp(unit), *c.sirp);
}

// With no nodes, 1000 gives an empty text but 3600 still throws, so the factor is checked even
// when there is no node to carry a prefix. 1024 is matched exactly and gives kibi, not kilo.
INSTANTIATE_TEST_SUITE_P(
    Table, ScaledSirp,
    ::testing::Values(
        ScaledSirpCase{"kilo", 1000.0, {DsiUnitNode("", "metre", 1)}, "km"},
        ScaledSirpCase{"milli", 0.001, {DsiUnitNode("", "metre", 1), DsiUnitNode("", "second", -1)}, "mm.s-1"},
        ScaledSirpCase{"kibi", 1024.0, {DsiUnitNode("", "byte", 1)}, "kiB"},
        ScaledSirpCase{"no_prefix", 3600.0, {DsiUnitNode("", "second", 1)}, std::nullopt},
        // A prefix scales the node's power: 1000 m² is not km².
        ScaledSirpCase{"squared", 1000.0, {DsiUnitNode("", "metre", 2)}, std::nullopt},
        // Replacing a prefix would drop its factor.
        ScaledSirpCase{"prefixed", 1000.0, {DsiUnitNode("kilo", "metre", 1)}, std::nullopt},
        // Nothing to put the prefix on: the text is empty.
        ScaledSirpCase{"no_node", 1000.0, {}, ""},
        ScaledSirpCase{"no_node_no_prefix", 3600.0, {}, std::nullopt}));

// After the unit come the wrapper, written at both ends, then the prefix and suffix that stand
// inside it.
TEST(Latex, WrapperPrefixAndSuffix) {
    DsiUnit metre("\\metre");
    EXPECT_EQ(to_latex(metre, "", "", ""), "\\mathrm{m}");
    EXPECT_EQ(to_latex(metre, "$", "a", "b"), "$a\\mathrm{m}b$");
    // With no nodes, prefix or suffix the result is empty rather than a bare pair of wrappers. A
    // prefix or suffix alone is enough to bring the wrapper back.
    auto nothing = DsiUnit::from_dsi_tree("", {});
    EXPECT_EQ(to_latex(nothing), "");
    EXPECT_EQ(to_latex(nothing, "$$", "x"), "$$x$$");
    EXPECT_EQ(to_latex(nothing, "$$", "", "y"), "$$y$$");
}

TEST(Latex, ADefectInAValidNodeFails) {
    // An invalid node is shown in red, as in the \foo row above. Here the fourth argument marks
    // foo as valid, so its missing LaTeX text is an internal error and to_latex throws.
    auto unit = DsiUnit::from_dsi_tree("", {{DsiUnitNode("", "foo", 1, true)}});
    EXPECT_THROW(to_latex(unit), RuntimeError);
}

TEST(Sirp, AnnouncesTheFractionNotationOncePerNode) {
    // Set up before the unit is parsed, so a notice from the parser would also appear in the list
    // checked below.
    diagnostics::Capture capture;
    DsiUnit unit("\\metre\\tothe{1_2}\\second\\tothe{3_2}\\kelvin");
    EXPECT_EQ(to_sirp(unit), "m1_2.s3_2.K");
    std::string message = "Using suggested integer fraction representation with '_' as seperator from Issue: " +
                          std::string(FRACTION_NOTATION_ISSUE_URL);
    // Two of the three nodes have a fractional exponent, so the same message is expected twice;
    // the whole exponent of kelvin adds none.
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{message, message}));
    EXPECT_EQ(capture.notices()[0].category, diagnostics::Category::General);
}

TEST(Sirp, FailsOnATextExponent) {
    diagnostics::Capture quiet;
    DsiUnit unit("\\metre\\tothe{a}");
    // A text exponent cannot be written as a number, so to_sirp throws instead of returning a
    // flagged text.
    EXPECT_THROW(to_sirp(unit), TypeError);
    // The hash does without the reference-point text.
    EXPECT_EQ(hash_value(unit), hash_value(DsiUnit("\\metre\\tothe{a}")));
}

TEST(Sirp, LeavesTheUnitUnchangedButForTheHash) {
    DsiUnit unit("\\metre\\per\\second");
    // A copy has its own tree, so it would keep the old state if to_sirp folded the denominator
    // inside unit itself.
    DsiUnit before = unit;
    // The PID form has to run first. It leaves _hash_value unset, while the plain form below
    // stores the hash of m.s-1; with the calls swapped, the next check would fail.
    to_sirp(unit, true);
    EXPECT_FALSE(unit._hash_value);
    to_sirp(unit);
    EXPECT_EQ(unit.tree, before.tree);
    EXPECT_EQ(unit._hash_value, std::hash<std::string>{}("m.s-1"));
}

TEST(RemovePer, FoldsTheDenominatorKeepingNodeFactors) {
    auto unit = DsiUnit::from_dsi_tree(
        "", {{DsiUnitNode("kilo", "metre", 1)}, {DsiUnitNode("", "second", 2, true, 4.0), DsiUnitNode("", "kelvin", -1)}});
    // Changes the unit in place: nodes of the second fraction move behind those of the first with
    // negated exponents, so second 2 becomes -2 and kelvin -1 becomes 1. The node's factor 4.0 is
    // carried over, not inverted.
    _remove_per(unit);
    DsiTree expected{{DsiUnitNode("kilo", "metre", 1), DsiUnitNode("", "second", -2, true, 4.0),
                      DsiUnitNode("", "kelvin", 1)}};
    EXPECT_EQ(unit.tree, expected);
}

TEST(Hash, IsThatOfTheCompactTextEvenAfterThePidForm) {
    DsiUnit unit("\\kilo\\metre");
    // Called first to show that the long text it returns does not become the source of the hash.
    to_sirp(unit, true);
    EXPECT_EQ(hash_value(unit), std::hash<std::string>{}("km"));
    // Unordered containers use std::hash, so it has to agree with hash_value.
    EXPECT_EQ(std::hash<DsiUnit>{}(unit), hash_value(unit));
}

TEST(Hash, StaysCachedWhenTheTreeChanges) {
    DsiUnit unit("\\metre");
    auto first = hash_value(unit);
    // Writing to the tree does not clear the stored hash, so a tree must be edited before its unit
    // is first hashed. Here the node already says second while the hash is still that of metre.
    unit.tree[0][0].unit = "second";
    EXPECT_EQ(hash_value(unit), first);
}

struct EqualityCase {
    std::string first;
    std::string second;
    bool equal;
};

void PrintTo(const EqualityCase& c, std::ostream* out) { *out << c.first << " vs " << c.second; }

class Equality : public ::testing::TestWithParam<EqualityCase> {
protected:
    diagnostics::Capture quiet;
};

TEST_P(Equality, OfParsedUnits) {
    const auto& c = GetParam();
    DsiUnit first(c.first), second(c.second);
    // Compared both ways round and with !=, so an operator that depends on the order of its
    // operands, or a != that is not the opposite of ==, is noticed.
    EXPECT_EQ(first == second, c.equal);
    EXPECT_EQ(second == first, c.equal);
    EXPECT_EQ(first != second, !c.equal);
}

// \per\second and \second\tothe{-1} are equal because both come out as m.s-1, while the order of
// nodes counts, so \second\metre differs from \metre\second. \bel and \byte share the compact text
// B and still differ, so that text alone cannot decide.
INSTANTIATE_TEST_SUITE_P(
    Table, Equality,
    ::testing::Values(EqualityCase{"\\kilo\\metre", "km", true},
                      EqualityCase{"\\metre\\per\\second", "\\metre\\second\\tothe{-1}", true},
                      EqualityCase{"\\metre\\per\\second", "m.s-1", true},
                      EqualityCase{"\\second\\metre", "\\metre\\second", false},
                      EqualityCase{"\\metre\\tothe{1_2}", "m1_2", true},
                      EqualityCase{"|abc", "|abc", true}, EqualityCase{"|abc", "|abd", false},
                      // A marked non-D-SI unit is not the D-SI unit of the same name.
                      EqualityCase{"|metre", "\\metre", false},
                      // Units the compact text cannot show still differ.
                      EqualityCase{"\\foo", "\\bar", false}, EqualityCase{"\\foo", "\\foo", true},
                      EqualityCase{"\\bel", "\\byte", false},
                      EqualityCase{"\\metre\\per\\second\\per\\kelvin", "\\metre", false}));

TEST(Equality, WithScaledUnits) {
    EXPECT_EQ(scaled(1000.0, {DsiUnitNode("", "metre", 1)}), DsiUnit("\\kilo\\metre"));
    // Units without a reference-point text compare and hash by factor and nodes, without failing.
    DsiUnit hours = scaled(3600.0, {DsiUnitNode("", "second", 1)});
    // An hour is 3600 seconds, but == does not convert between units, so different nodes stay
    // unequal.
    EXPECT_FALSE(hours == DsiUnit("\\hour"));
    EXPECT_EQ(hours, scaled(3600.0, {DsiUnitNode("", "second", 1)}));
    EXPECT_NE(hours, scaled(60.0, {DsiUnitNode("", "second", 1)}));
    // Equal units must have equal hashes, also where to_sirp throws and there is no compact text
    // to hash.
    EXPECT_EQ(hash_value(hours), hash_value(scaled(3600.0, {DsiUnitNode("", "second", 1)})));
    EXPECT_EQ(DsiUnit("\\metre\\tothe{a}"), DsiUnit("\\metre\\tothe{a}"));
    EXPECT_NE(DsiUnit("\\metre\\tothe{a}"), DsiUnit("\\metre\\tothe{b}"));
}

TEST(Equality, AUnitNeverEqualsAnotherKindOfValue) {
    DsiUnit metre("\\metre");
    EXPECT_FALSE(metre == std::string("\\metre"));
    EXPECT_FALSE(std::string("\\metre") == metre);
    // If the literal were converted to a DsiUnit on the way, it would parse to the same unit and
    // this would be true.
    EXPECT_FALSE(metre == "\\metre");
    EXPECT_TRUE(metre != "\\metre");
    EXPECT_FALSE(metre == 1);
    EXPECT_FALSE(metre == DsiUnitNode("", "metre"));
}

struct ReprCase {
    std::string input;
    std::string repr;
};

void PrintTo(const ReprCase& c, std::ostream* out) { *out << c.input; }

class Repr : public ::testing::TestWithParam<ReprCase> {
protected:
    diagnostics::Capture quiet;
};

// An invalid unit gets INVALID and its number of warnings behind the UTF-8 text. |abc is not a
// D-SI unit but counts as valid, so nothing is added.
TEST_P(Repr, ShowsValidityAndWarnings) { EXPECT_EQ(repr(DsiUnit(GetParam().input)), GetParam().repr); }

INSTANTIATE_TEST_SUITE_P(Table, Repr,
                         ::testing::Values(ReprCase{"\\metre\\per\\second", "m/s"},
                                           ReprCase{"\\foo", "⚠foo⚠INVALID 1 WARNINGS"},
                                           ReprCase{"\\metre \\foo", "m⚠foo⚠INVALID 2 WARNINGS"},
                                           ReprCase{"|abc", "|abc"}));

TEST(Repr, OfAFailedParse) {
    diagnostics::Capture quiet;
    // The tree has no nodes, so the status stands alone.
    EXPECT_EQ(repr(DsiUnit::from_non_text("null")), "INVALID 1 WARNINGS");
}

}  // namespace
}  // namespace calyra::units
