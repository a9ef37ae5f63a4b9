/*
 * Checks the arithmetic on DsiUnit: products, quotients, powers, reduction to one fraction,
 * conversion to base units, and the comparisons built on them. Most checks are tables: a row gives
 * the input and the expected text, factor or message, and one parameterised body runs each row.
 * Factors are compared with EXPECT_EQ and no tolerance, so even reordering floating-point steps in
 * the algebra can fail a row. The DsiParser singleton is the state shared between tests; tests
 * that change its settings use the Algebra fixture, which restores the defaults before and after.
 * Diagnostics are held by Capture objects, either to keep parsing quiet or to compare the messages
 * raised.
 */
#include "units/dsi_unit_algebra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/diagnostics.h"
#include "calyra/errors.h"
#include "support/number_text.h"
#include "units/dsi_parser.h"
#include "units/dsi_unit_render.h"

namespace calyra::units {
namespace {

// Settings are process-wide: every test starts and ends with the defaults.
class Algebra : public ::testing::Test {
protected:
    void SetUp() override { DsiParser::instance().reset_to_defaults(); }
    void TearDown() override { DsiParser::instance().reset_to_defaults(); }
    // Lives as long as the test object, so notices raised while a test parses a deliberately
    // malformed unit are taken up here.
    diagnostics::Capture quiet;
};

// Runs the action and returns the text of the Error it throws. An exception of an unrelated type
// is not caught and fails the test by itself, so a match proves both the type and the wording.
// When nothing is thrown the placeholder text comes back, which makes the failed comparison
// readable.
template <typename Error>
std::string message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    return "(no error)";
}

struct ResultCase {
    std::string name;
    // A function rather than a finished unit: the table is built before the test's SetUp runs,
    // whereas the computation has to happen after the settings are reset and while the capture is
    // in place.
    std::function<DsiUnit()> compute;
    std::string str;  // D-SI string form of the result
    // The default is checked too: a row that leaves it out asserts that the result has a factor of
    // exactly 1.
    double scale_factor = 1.0;
};

// GoogleTest finds this by argument lookup and shows the row's name in its output; without it a
// failing row would appear as raw bytes. It matters here because the Results tables are numbered,
// not named.
void PrintTo(const ResultCase& c, std::ostream* out) { *out << c.name; }

class Results : public ::testing::TestWithParam<ResultCase> {
protected:
    // Resetting only beforehand is enough, since no row of this suite changes a parser setting.
    void SetUp() override { DsiParser::instance().reset_to_defaults(); }
    diagnostics::Capture quiet;
};

TEST_P(Results, HaveTheirStringFormAndFactor) {
    DsiUnit result = GetParam().compute();
    EXPECT_EQ(result.str(), GetParam().str);
    EXPECT_EQ(result.scale_factor, GetParam().scale_factor);
    // A result has to start without a hash value: one taken over from an operand would belong to a
    // different unit.
    EXPECT_FALSE(result._hash_value);
}

// Multiplying folds prefixes into a number written before the unit: \kilo\metre times \metre gives
// 1000.0, while kilo times milli gives 1000 × 0.001 = 1 and no number is written. Exponents of the
// same unit add up, and a unit whose exponent reaches zero drops out, leaving \one if nothing else
// remains. Bits are the exception: \bit over \bit stays \bit.
INSTANTIATE_TEST_SUITE_P(
    Products, Results,
    ::testing::Values(
        ResultCase{"metre_by_second", [] { return DsiUnit("\\metre") / DsiUnit("\\second"); }, "\\metre\\per\\second"},
        ResultCase{"kilometre_times_metre", [] { return DsiUnit("\\kilo\\metre") * DsiUnit("\\metre"); },
                   "1000.0*\\metre\\tothe{2}", 1000.0},
        ResultCase{"kilo_times_milli_cancel", [] { return DsiUnit("\\kilo\\metre") * DsiUnit("\\milli\\metre"); },
                   "\\metre\\tothe{2}"},
        ResultCase{"metre_times_inverse_metre", [] { return DsiUnit("\\metre") * DsiUnit("\\metre\\tothe{-1}"); },
                   "\\one"},
        ResultCase{"sorted_by_unit_name", [] { return DsiUnit("\\second") * DsiUnit("\\metre\\second"); },
                   "\\metre\\second\\tothe{2}"},
        ResultCase{"fractions_meet_below_per",
                   [] { return DsiUnit("\\metre\\per\\second") * DsiUnit("\\kilogram\\per\\kelvin"); },
                   "\\kilogram\\metre\\per\\kelvin\\second"},
        ResultCase{"byte_per_bit_times_bit", [] { return DsiUnit("\\byte\\per\\bit") * DsiUnit("\\bit"); },
                   "\\byte"},
        ResultCase{"bit_over_bit", [] { return DsiUnit("\\bit") / DsiUnit("\\bit"); }, "\\bit"},
        ResultCase{"kilometre_per_hour_by_second",
                   [] { return DsiUnit("\\kilo\\metre\\per\\hour") / DsiUnit("\\second"); },
                   "1000.0*\\metre\\per\\hour\\second", 1000.0}));

// A double exponent ends up as a fraction, so 0.5 is written 1_2 and 1.0 / 3.0 is written 1_3. The
// prefix is raised together with its unit: \mega\metre\tothe{2} stands for 10^12 square metres,
// and its square root is therefore 10^6 metres, not 10^3.
INSTANTIATE_TEST_SUITE_P(
    Powers, Results,
    ::testing::Values(
        ResultCase{"fraction_squared", [] { return pow(DsiUnit("\\metre\\per\\second"), 2); },
                   "\\metre\\tothe{2}\\per\\second\\tothe{2}"},
        ResultCase{"half_as_double", [] { return pow(DsiUnit("\\metre"), 0.5); }, "\\metre\\tothe{1_2}"},
        ResultCase{"third_as_fraction", [] { return pow(DsiUnit("\\metre"), Rational(1, 3)); }, "\\metre\\tothe{1_3}"},
        ResultCase{"third_as_double", [] { return pow(DsiUnit("\\metre"), 1.0 / 3.0); }, "\\metre\\tothe{1_3}"},
        ResultCase{"cube_root_of_cube", [] { return pow(DsiUnit("\\metre\\tothe{3}"), Rational(1, 3)); }, "\\metre"},
        ResultCase{"prefix_folded", [] { return pow(DsiUnit("\\kilo\\metre"), 2); }, "1000000.0*\\metre\\tothe{2}",
                   1000000.0},
        ResultCase{"root_of_prefix", [] { return pow(DsiUnit("\\mega\\metre\\tothe{2}"), 0.5); }, "1000000.0*\\metre",
                   1000000.0},
        ResultCase{"power_zero", [] { return pow(DsiUnit("\\second"), 0); }, "\\one"},
        ResultCase{"negative_power", [] { return pow(DsiUnit("\\second"), -1); }, "\\second\\tothe{-1}"}));

// One call goes down a single level of definitions: \electronvolt becomes \joule, and only a
// second call reaches kilogram, metre and second. Conversion factors follow the exponent, so an
// hour squared in the denominator gives 1 / (3600 × 3600) = 1 / 12960000. That row builds its
// expected text with shortest_number_text, so that text and factor come from the same double.
INSTANTIATE_TEST_SUITE_P(
    BaseUnits, Results,
    ::testing::Values(
        ResultCase{"bit_per_bit", [] { return to_base_unit_tree(DsiUnit("\\bit\\per\\bit")); }, "\\bit"},
        ResultCase{"byte_per_bit", [] { return to_base_unit_tree(DsiUnit("\\byte\\per\\bit")); }, "8.0*\\bit", 8.0},
        ResultCase{"metre_per_hour_squared", [] { return to_base_unit_tree(DsiUnit("\\metre\\per\\hour\\tothe{2}")); },
                   shortest_number_text(1.0 / 12960000.0) + "*\\metre\\second\\tothe{-2}", 1.0 / 12960000.0},
        ResultCase{"kilonewton", [] { return to_base_unit_tree(DsiUnit("\\kilo\\newton")); },
                   "1000.0*\\kilogram\\metre\\second\\tothe{-2}", 1000.0},
        ResultCase{"electronvolt_one_level", [] { return to_base_unit_tree(DsiUnit("\\electronvolt")); },
                   "1.602176634e-19*\\joule", 1.602176634e-19},
        ResultCase{"electronvolt_two_levels",
                   [] { return to_base_unit_tree(to_base_unit_tree(DsiUnit("\\electronvolt"))); },
                   "1.602176634e-19*\\kilogram\\metre\\tothe{2}\\second\\tothe{-2}", 1.602176634e-19},
        ResultCase{"hour_per_second", [] { return to_base_unit_tree(DsiUnit("\\hour\\per\\second")); },
                   "3600.0*\\one", 3600.0},
        ResultCase{"percent", [] { return to_base_unit_tree(DsiUnit("\\percent")); }, "0.01*\\one", 0.01}));

// Reduction moves the denominator up with negated exponents and then merges equal units: in
// \second\per\metre\second the seconds give 1 - 1 = 0 and vanish, leaving \metre\tothe{-1}. \one
// is dropped beside other units but kept when it stands alone, and an empty tree also becomes
// \one. A prefix survives if its unit occurs once; where units merge, the prefixes have to cancel.
INSTANTIATE_TEST_SUITE_P(
    Reductions, Results,
    ::testing::Values(
        ResultCase{"empty_tree", [] { return reduce_fraction(DsiUnit::from_dsi_tree("", {})); }, "\\one"},
        ResultCase{"one_squared_alone", [] { return reduce_fraction(DsiUnit("\\one\\tothe{2}")); }, "\\one"},
        ResultCase{"one_beside_others", [] { return reduce_fraction(DsiUnit("\\one\\metre\\one\\tothe{3}")); },
                   "\\metre"},
        ResultCase{"denominator_negated", [] { return reduce_fraction(DsiUnit("\\second\\per\\metre\\second")); },
                   "\\metre\\tothe{-1}"},
        ResultCase{"kilo_and_milli", [] { return reduce_fraction(DsiUnit("\\kilo\\metre\\milli\\metre")); },
                   "\\metre\\tothe{2}"},
        ResultCase{"same_prefix_over_itself", [] { return reduce_fraction(DsiUnit("\\kilo\\metre\\per\\kilo\\metre")); },
                   "\\one"},
        ResultCase{"single_prefix_kept", [] { return reduce_fraction(DsiUnit("\\kilo\\metre\\per\\second")); },
                   "\\kilo\\metre\\second\\tothe{-1}"}));

// The setting is read at each division, so switching it between two quotients changes the second
// one. It alters the written form only: a \per fraction, or a single fraction with a negative
// exponent.
TEST_F(Algebra, QuotientFollowsCreatePerByDivision) {
    DsiParser::instance().create_per_by_division = false;
    EXPECT_EQ((DsiUnit("\\metre") / DsiUnit("\\second")).str(), "\\metre\\second\\tothe{-1}");
    DsiParser::instance().create_per_by_division = true;
    EXPECT_EQ((DsiUnit("\\metre") / DsiUnit("\\second")).str(), "\\metre\\per\\second");
}

TEST_F(Algebra, PowerReadsMaxDenominatorEachTime) {
    // With denominators up to 2, the candidates around 1/3 are 0 and 1/2. The distance to 1/2 is
    // 1/6 and to 0 it is 1/3, so the exponent becomes 1_2.
    DsiParser::instance().set_max_denominator(2);
    EXPECT_EQ(pow(DsiUnit("\\metre"), 1.0 / 3.0).str(), "\\metre\\tothe{1_2}");
    DsiParser::instance().set_max_denominator(3);
    // An exact Rational is limited as well, not just a double: 33/100 has too large a denominator
    // and moves to 1/3, the nearest fraction allowed.
    EXPECT_EQ(pow(DsiUnit("\\metre"), Rational(33, 100)).str(), "\\metre\\tothe{1_3}");
}

// Warnings and validity come from the left operand alone. The malformed unit on the right
// therefore leaves the product valid, and the same unit on the left makes it invalid. Swapping
// operands in calling code changes what is reported.
TEST_F(Algebra, ProductKeepsOnlyTheFirstUnitsWarnings) {
    DsiUnit invalid("\\metre\\tothe{2}second");
    DsiUnit product = DsiUnit("\\kelvin") * invalid;
    EXPECT_TRUE(product.valid);
    product = invalid * DsiUnit("\\kelvin");
    EXPECT_EQ(product.warnings, invalid.warnings);
    EXPECT_FALSE(product.valid);
}

TEST_F(Algebra, ProductNodeCarriesTheFactor) {
    DsiUnit product = DsiUnit("\\kilo\\metre") * DsiUnit("\\metre");
    ASSERT_EQ(product.tree.size(), 1u);
    ASSERT_EQ(product.tree[0].size(), 1u);
    EXPECT_EQ(product.tree[0][0].scale_factor, 1000.0);
    EXPECT_EQ(product.tree[0][0].prefix, "");
}

// Folding prefixes and merging nodes must work on copies. neg_exponents_to_per and sort_tree are
// different: they change the unit they are given, as their own tests show.
TEST_F(Algebra, OperandsStayUnchanged) {
    DsiUnit first("\\kilo\\metre\\per\\second"), second("\\milli\\second");
    DsiUnit first_copy = first, second_copy = second;
    (void)(first * second);
    (void)(first / second);
    (void)pow(first, 2);
    (void)get_scale_factor(first, second);
    EXPECT_EQ(first.tree, first_copy.tree);
    EXPECT_EQ(second.tree, second_copy.tree);
}

struct FailureCase {
    std::string name;
    std::function<void()> action;
    std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class RuntimeFailures : public ::testing::TestWithParam<FailureCase> {
protected:
    void SetUp() override { DsiParser::instance().reset_to_defaults(); }
    diagnostics::Capture quiet;
};

TEST_P(RuntimeFailures, CarryTheirMessage) {
    EXPECT_EQ(message_of<RuntimeError>(GetParam().action), GetParam().message);
}

const std::string NON_DSI = "Can't do math with non-DSI units";
const std::string OUT_OF_RANGE = "Numerical result out of range";

// Overflow is judged on the result: 1e300 is a valid factor, but its square, 1e600, is beyond the
// largest double of about 1.8e308. Underflow gets the same message, because 10^-330 would round to
// zero. A power of 1 is no shortcut, since it still folds the prefix. The reduction rows fail
// because the prefixes leave a factor behind, such as 1000 for \kilo\metre\metre.
INSTANTIATE_TEST_SUITE_P(
    Table, RuntimeFailures,
    ::testing::Values(
        FailureCase{"three_fractions_reduced",
                    [] { reduce_fraction(DsiUnit("\\metre\\per\\second\\per\\kelvin")); },
                    "D-SI tree with more than two fractions cannot be reduced."},
        FailureCase{"prefixes_not_cancelling", [] { reduce_fraction(DsiUnit("\\kilo\\metre\\metre")); },
                    "Prefixes in base units are not allowed"},
        // Kilo over milli is a factor of a million, which cancelling would lose.
        FailureCase{"prefixes_on_both_sides", [] { reduce_fraction(DsiUnit("\\kilo\\metre\\per\\milli\\metre")); },
                    "Prefixes in base units are not allowed"},
        FailureCase{"bytes_and_bits", [] { (void)(DsiUnit("\\byte\\per\\bit") * DsiUnit("\\bit\\per\\byte")); },
                    "Can't have bytes and bits in the same unit this should have been consolidated already in the "
                    "parser."},
        FailureCase{"three_fractions_multiplied",
                    [] { (void)(DsiUnit("\\metre") * DsiUnit("\\metre\\per\\second\\per\\kelvin")); },
                    "D-SI tree with more than one fraction cannot be multiplied"},
        FailureCase{"power_of_non_dsi", [] { (void)pow(DsiUnit("|abc"), 2); }, NON_DSI},
        FailureCase{"product_with_non_dsi", [] { (void)(DsiUnit("\\metre") * DsiUnit("|abc")); }, NON_DSI},
        FailureCase{"product_of_non_dsi", [] { (void)(DsiUnit("|abc") * DsiUnit("\\metre")); }, NON_DSI},
        FailureCase{"quotient_with_non_dsi", [] { (void)(DsiUnit("\\metre") / DsiUnit("|abc")); }, NON_DSI},
        FailureCase{"overflowing_power",
                    [] { (void)pow(DsiUnit::from_dsi_tree("", {{DsiUnitNode("", "metre", 1, true, 1e300)}}), 2); },
                    OUT_OF_RANGE},
        // 10^330 is beyond the doubles: no infinite factor ever reaches a unit.
        FailureCase{"prefix_power_overflowing", [] { (void)pow(DsiUnit("\\quetta\\metre\\tothe{11}"), 1); },
                    OUT_OF_RANGE},
        FailureCase{"product_overflowing", [] { (void)(DsiUnit("\\quetta\\metre\\tothe{11}") * DsiUnit("\\metre")); },
                    OUT_OF_RANGE},
        FailureCase{"base_unit_overflowing", [] { (void)to_base_unit_tree(DsiUnit("\\quetta\\metre\\tothe{11}")); },
                    OUT_OF_RANGE},
        FailureCase{"prefix_removal_overflowing",
                    [] { (void)DsiUnitNode("quetta", "metre", 11).remove_prefix(); }, OUT_OF_RANGE},
        FailureCase{"prefix_power_underflowing", [] { (void)pow(DsiUnit("\\quecto\\metre\\tothe{11}"), 1); },
                    OUT_OF_RANGE},
        FailureCase{"factors_overflowing",
                    [] {
                        // The 1e300 sits on the unit and not on its node, so this row covers the
                        // multiplication of the units' own factors.
                        DsiUnit huge = DsiUnit::from_dsi_tree("", {{DsiUnitNode("", "metre")}}, {}, false, 1e300);
                        (void)(huge * huge);
                    },
                    OUT_OF_RANGE},
        // An exponent of 311 digits would be written but never read back.
        FailureCase{"exponent_too_long_to_read_back",
                    [] { (void)pow(DsiUnit("\\metre\\tothe{" + std::string(310, '9') + "}"), 2); }, OUT_OF_RANGE}));

TEST_F(Algebra, PowerNeedsARealNumber) {
    EXPECT_EQ(message_of<TypeError>([] { (void)pow(DsiUnit("\\metre"), DsiUnit("\\second")); }),
              "Exponent must be a real number");
    // Both the unit and the exponent are unsuitable here. Expecting TypeError fixes the order of
    // the checks: the exponent is examined before the unit is rejected as non-DSI.
    EXPECT_EQ(message_of<TypeError>([] { (void)pow(DsiUnit("|abc"), std::string("2")); }),
              "Exponent must be a real number");
    // NaN has an accepted type but no fraction can represent it, hence ValueError instead of
    // TypeError.
    EXPECT_THROW((void)pow(DsiUnit("\\metre"), std::nan("")), ValueError);
}

// An exponent that is not a number is kept as text by the parser, and the error comes once an
// operation has to calculate with it. Reducing a denominator must negate the exponent and so
// throws.
TEST_F(Algebra, TextExponentsFailTheArithmetic) {
    DsiUnit unit("\\metre\\tothe{a}");
    EXPECT_THROW(to_base_unit_tree(unit), TypeError);
    EXPECT_THROW(pow(unit, 2), TypeError);
    EXPECT_THROW(reduce_fraction(DsiUnit("\\second\\per\\metre\\tothe{a}")), TypeError);
    // With no denominator and no second \metre to merge, nothing has to be calculated, and the
    // text exponent passes through unchanged.
    EXPECT_EQ(reduce_fraction(unit).tree[0][0].exponent, Exponent(std::string("a")));
}

struct NegExponentCase {
    std::string input;
    std::string str;
};

void PrintTo(const NegExponentCase& c, std::ostream* os) { *os << c.input; }

class NegExponentsToPer : public ::testing::TestWithParam<NegExponentCase> {};

// The conversion edits the unit in place and returns a reference to that same object, which the
// address comparison checks. It leaves _hash_value as it found it.
TEST_P(NegExponentsToPer, MovesNegativeExponentsAcross) {
    DsiUnit unit(GetParam().input);
    auto hash_before = unit._hash_value;
    EXPECT_EQ(&neg_exponents_to_per(unit), &unit);
    EXPECT_EQ(unit.str(), GetParam().str);
    EXPECT_EQ(unit._hash_value, hash_before);
}

// Nodes cross in both directions: a negative exponent in the numerator goes below \per, and one in
// the denominator comes up, each with its sign turned. If the whole numerator moves down, \one
// takes its place so that the fraction still has something above it.
INSTANTIATE_TEST_SUITE_P(
    Table, NegExponentsToPer,
    ::testing::Values(NegExponentCase{"\\ampere\\tothe{-1}\\kelvin\\tothe{-1}", "\\one\\per\\ampere\\kelvin"},
                      NegExponentCase{"\\metre\\second\\tothe{-2}", "\\metre\\per\\second\\tothe{2}"},
                      NegExponentCase{"\\metre", "\\metre"},
                      NegExponentCase{"\\metre\\per\\kelvin\\second\\tothe{-1}", "\\metre\\second\\per\\kelvin"},
                      // An emptied denominator goes, rather than leaving a dangling "\per".
                      NegExponentCase{"\\metre\\per\\second\\tothe{-1}", "\\metre\\second"}));

TEST_F(Algebra, NegExponentsToPerInvertsTheFactor) {
    auto unit = DsiUnit::from_dsi_tree("", {{DsiUnitNode("", "second", -1, true, 4.0)}});
    neg_exponents_to_per(unit);
    ASSERT_EQ(unit.tree.size(), 2u);
    // A node's factor stands outside its exponent, so crossing the fraction line inverts it: 4 ×
    // s^-1 equals 1 / (0.25 × s). Keeping 4.0 would change the value of the unit by a factor of
    // 16.
    EXPECT_EQ(unit.tree[1][0], DsiUnitNode("", "second", 1, true, 0.25));
}

// Numerator and denominator are ordered separately, so no node crosses \per, and a prefix travels
// with its unit.
TEST_F(Algebra, SortTreeSortsEachFractionStably) {
    DsiUnit unit("\\second\\milli\\metre\\per\\kelvin\\ampere");
    sort_tree(unit);
    EXPECT_EQ(unit.str(), "\\milli\\metre\\second\\per\\ampere\\kelvin");
}

struct FactorCase {
    std::string unit;
    std::string other;
    // The number by which unit is multiplied to give other: \kilo\metre to \metre is 0.001,
    // because a metre is a thousandth of a kilometre.
    double factor;  // NaN: not scalable
};

void PrintTo(const FactorCase& c, std::ostream* out) { *out << c.unit << " to " << c.other; }

class ScaleFactors : public ::testing::TestWithParam<FactorCase> {
protected:
    diagnostics::Capture quiet;
};

TEST_P(ScaleFactors, ConvertOneUnitIntoTheOther) {
    const auto& c = GetParam();
    DsiUnit unit(c.unit), other(c.other);
    double factor = get_scale_factor(unit, other);
    // NaN compares unequal to itself, so these rows need a branch of their own. It also checks
    // that the three functions agree that the units have nothing in common.
    if (std::isnan(c.factor)) {
        EXPECT_TRUE(std::isnan(factor)) << factor;
        EXPECT_FALSE(is_scalable(unit, other));
        EXPECT_FALSE(get_base_unit(unit, other));
    } else {
        EXPECT_EQ(factor, c.factor);
        EXPECT_TRUE(is_scalable(unit, other));
        // The comparison's shortcuts agree with the conversions to base units.
        DsiUnit base = to_base_unit_tree(to_base_unit_tree(unit));
        // Two rounds are needed because each goes down one level only; \electronvolt would
        // otherwise stop at \joule.
        DsiUnit other_base = to_base_unit_tree(to_base_unit_tree(other));
        EXPECT_EQ(factor, other_base.scale_factor / base.scale_factor);
    }
}

const double NaN = std::nan("");

// Several expected values are written as quotients so that they round as the calculation does. A
// kilowatt hour is 3.6e6 joules and a megajoule 1e6, giving 1e6 / 3.6e6. The first kilometre per
// hour row expects 3.5999999999999996, the double that the division really yields, and must not be
// tidied to 3.6.
INSTANTIATE_TEST_SUITE_P(
    Table, ScaleFactors,
    ::testing::Values(FactorCase{"\\kilo\\metre", "\\metre", 0.001},
                      FactorCase{"\\kilo\\metre\\per\\hour", "\\metre\\per\\second", 3.5999999999999996},
                      FactorCase{"\\metre\\per\\milli\\second", "\\metre\\per\\second", 0.001},
                      FactorCase{"\\milli\\second\\tothe{2}", "\\second\\tothe{2}", 1000000.0},
                      FactorCase{"\\metre\\second", "\\second\\metre", 1.0},
                      FactorCase{"\\metre", "\\second", NaN}, FactorCase{"\\metre", "\\metre\\tothe{2}", NaN},
                      FactorCase{"\\byte", "\\bit", 0.125}, FactorCase{"\\percent", "\\one", 100.0},
                      FactorCase{"\\electronvolt", "\\joule", 1.0 / 1.602176634e-19},
                      FactorCase{"\\hour", "\\minute", 60.0 / 3600.0},
                      FactorCase{"\\kilo\\metre", "m", 0.001},
                      FactorCase{"\\byte\\per\\byte", "\\bit\\per\\bit", 1.0},
                      FactorCase{"\\electronvolt\\per\\joule", "\\one", 1.0 / 1.602176634e-19},
                      FactorCase{"\\kilo\\watt\\hour", "\\mega\\joule", 1e6 / 3.6e6}));

// Pairs of units, computed or parsed: the factor f with f × unit = other, the
// D-SI text of the base unit both share, and whether they are equal (which,
// like the hash, never fails).
struct ComparisonCase {
    std::string name;
    // Called twice by the test: the second call builds a separate but identical unit, against
    // which equality and hash are checked.
    std::function<DsiUnit()> unit;
    std::function<DsiUnit()> other;
    double factor;
    std::string base_unit;
    bool equal;
};

void PrintTo(const ComparisonCase& c, std::ostream* out) { *out << c.name; }

class Comparisons : public ::testing::TestWithParam<ComparisonCase> {
protected:
    void SetUp() override { DsiParser::instance().reset_to_defaults(); }
    diagnostics::Capture quiet;
};

TEST_P(Comparisons, FactorBaseUnitAndEquality) {
    const auto& c = GetParam();
    DsiUnit unit = c.unit(), other = c.other();
    EXPECT_EQ(get_scale_factor(unit, other), c.factor);
    auto base = get_base_unit(unit, other);
    // An assertion that stops the test, since the lines below dereference the optional.
    ASSERT_TRUE(base);
    EXPECT_EQ(base->str(), c.base_unit);
    EXPECT_EQ(base->scale_factor, 1.0);
    // Equality is stricter than a factor of 1: 1000 × \metre equals \kilo\metre, but 3600 ×
    // \second does not equal \hour, although both pairs have factor 1.
    EXPECT_EQ(unit == other, c.equal);
    EXPECT_TRUE(unit == c.unit());
    EXPECT_EQ(hash_value(unit), hash_value(c.unit()));
}

DsiUnit parsed(const std::string& text) { return DsiUnit(text); }

// Returns 199 rows: 7 written out, then 12 prefix pairs × 4 exponents × 2 orders × 2 comparisons.
std::vector<ComparisonCase> comparison_cases() {
    std::vector<ComparisonCase> cases = {
        {"product_against_its_base", [] { return DsiUnit("\\kilo\\metre") * DsiUnit("\\metre"); },
         [] { return DsiUnit("\\metre\\tothe{2}"); }, 0.001, "\\metre\\tothe{2}", false},
        {"base_against_product", [] { return DsiUnit("\\metre\\tothe{2}"); },
         [] { return DsiUnit("\\kilo\\metre") * DsiUnit("\\metre"); }, 1000.0, "\\metre\\tothe{2}", false},
        {"quotient_against_parsed", [] { return DsiUnit("\\kilo\\metre") / DsiUnit("\\second"); },
         [] { return DsiUnit("\\kilo\\metre\\per\\second"); }, 1.0, "\\metre\\second\\tothe{-1}", true},
        {"product_against_itself", [] { return DsiUnit("\\kilo\\metre") * DsiUnit("\\metre"); },
         [] { return DsiUnit("\\kilo\\metre") * DsiUnit("\\metre"); }, 1.0, "\\metre\\tothe{2}", true},
        {"scaled_against_prefixed",
         [] { return DsiUnit::from_dsi_tree("", {{DsiUnitNode("", "metre")}}, {}, false, 1000.0); },
         [] { return DsiUnit("\\kilo\\metre"); }, 1.0, "\\metre", true},
        {"scaled_against_converted",
         [] { return DsiUnit::from_dsi_tree("", {{DsiUnitNode("", "second")}}, {}, false, 3600.0); },
         [] { return DsiUnit("\\hour"); }, 1.0, "\\second", false},
        // Milli squared is 10^-6 exactly, not 0.001 squared in doubles.
        {"prefix_power_exact", [] { return DsiUnit("\\metre\\tothe{2}"); },
         [] { return DsiUnit("\\milli\\metre\\tothe{2}"); }, 1e-06, "\\metre\\tothe{2}", false},
    };
    // Every pair of prefixes whose scales are inverse, at the same exponent,
    // in both orders: the prefixes cancel exactly.
    const std::pair<std::string, std::string> inverse_prefixes[] = {
        {"deci", "deca"},   {"centi", "hecto"}, {"milli", "kilo"},  {"micro", "mega"},
        {"nano", "giga"},   {"pico", "tera"},   {"femto", "peta"},  {"atto", "exa"},
        {"zepto", "zetta"}, {"yocto", "yotta"}, {"ronto", "ronna"}, {"quecto", "quetta"}};
    for (const auto& [small, large] : inverse_prefixes) {
        for (int exponent = 1; exponent <= 4; ++exponent) {
            std::string power = "\\tothe{" + std::to_string(exponent) + "}";
            // Two metre nodes with the same exponent merge, so the base has twice that exponent:
            // \kilo\metre\tothe{3}\milli\metre\tothe{3} comes down to \metre\tothe{6}.
            std::string base = "\\metre\\tothe{" + std::to_string(2 * exponent) + "}";
            for (const auto& [first, second] : {std::pair{small, large}, std::pair{large, small}}) {
                std::string text = "\\" + first + "\\metre" + power + "\\" + second + "\\metre" + power;
                std::string name = first + "_" + second + "_" + std::to_string(exponent);
                // The lambdas must capture by value: text and base end with this pass of the loop,
                // while the rows are run much later.
                cases.push_back({name + "_against_itself", [=] { return parsed(text); }, [=] { return parsed(text); },
                                 1.0, base, true});
                // The factor is 1 because the prefixes cancel, yet the units are expected to be
                // unequal: cancelling does not make the prefixed text the same unit as its base.
                cases.push_back({name + "_against_base", [=] { return parsed(text); }, [=] { return parsed(base); },
                                 1.0, base, false});
            }
        }
    }
    return cases;
}

// Uses the row names as test names. GoogleTest accepts only letters, digits and underscores there
// and refuses duplicates, so a new row needs a unique name of that form.
INSTANTIATE_TEST_SUITE_P(Table, Comparisons, ::testing::ValuesIn(comparison_cases()),
                         [](const auto& info) { return info.param.name; });

// Kilo to the fourth is 10^12 and milli to the fourth 10^-12, so the factor must be exactly 1. Any
// rounding remainder would look like prefixes that fail to cancel, which reduce_fraction rejects.
TEST_F(Algebra, CancellingPrefixesReduceWithoutFactor) {
    DsiUnit reduced = reduce_fraction(DsiUnit("\\kilo\\metre\\tothe{4}\\milli\\metre\\tothe{4}"));
    EXPECT_EQ(reduced.str(), "\\metre\\tothe{8}");
    EXPECT_EQ(reduced.scale_factor, 1.0);
}

TEST_F(Algebra, CommonUnits) {
    // The common unit of this pair keeps its prefix; it is not taken down to \metre.
    EXPECT_EQ(get_base_unit(DsiUnit("\\kilo\\metre"), DsiUnit("\\metre"))->str(), "\\kilo\\metre");
    EXPECT_EQ(get_base_unit(DsiUnit("\\kilo\\metre\\per\\hour"), DsiUnit("\\metre\\per\\second"))->str(),
              "\\metre\\second\\tothe{-1}");
    auto comparison = _calculate_scale_factor_and_common_unit(DsiUnit("\\hour"), DsiUnit("\\second"));
    EXPECT_EQ(comparison.factor, 1.0 / 3600.0);
    ASSERT_TRUE(comparison.common_unit);
    EXPECT_EQ(comparison.common_unit->str(), "\\second");
    // The 3600 seconds of the hour appear only in the comparison's factor. The common unit has to
    // be a plain second, or the conversion would be counted twice.
    EXPECT_EQ(comparison.common_unit->tree[0][0].scale_factor, 1.0);
}

// The second argument may be something other than a unit. Text is not parsed, so even "\metre"
// does not match the metre; the answer is NaN, false or an empty optional, not an exception.
TEST_F(Algebra, ComparisonWithSomethingElseThanAUnit) {
    DsiUnit metre("\\metre");
    EXPECT_TRUE(std::isnan(get_scale_factor(metre, std::string("\\metre"))));
    EXPECT_TRUE(std::isnan(get_scale_factor(metre, 1.0)));
    EXPECT_FALSE(is_scalable(metre, "\\metre"));
    EXPECT_FALSE(get_base_unit(metre, 3));
    auto comparison = _calculate_scale_factor_and_common_unit(metre, std::string("\\metre"));
    EXPECT_TRUE(std::isnan(comparison.factor));
    EXPECT_FALSE(comparison.common_unit);
}

TEST(IsScalablyEqualTo, IsDeprecatedButStillCompares) {
    diagnostics::Capture capture;
    auto comparison = is_scalably_equal_to(DsiUnit("\\kilo\\metre"), DsiUnit("\\metre"));
    EXPECT_EQ(comparison.factor, 0.001);
    EXPECT_TRUE(std::isnan(is_scalably_equal_to(DsiUnit("\\metre"), std::string("x")).factor));
    std::string message =
        "This function is deprecated. Please use one of the following functions instead: get_scale_factor, "
        "is_scalable, get_base_unit";
    // Two calls give two messages, so the notice is raised on every call and not just once per
    // process. The exact list also shows that parsing these units raised nothing.
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{message, message}));
    EXPECT_EQ(capture.notices()[0].category, diagnostics::Category::Deprecation);
}

struct AdimensionalCase {
    std::string input;
    bool adimensional;
    std::vector<std::string> notices;
};

void PrintTo(const AdimensionalCase& c, std::ostream* out) { *out << c.input; }

class IsAdimensional : public ::testing::TestWithParam<AdimensionalCase> {};

TEST_P(IsAdimensional, ConvertsOnce) {
    const auto& c = GetParam();
    diagnostics::Capture quiet;
    DsiUnit unit(c.input);
    // Must be created after the unit is parsed: the outer capture takes the parser's notices, and
    // this one sees only what is_adimensional raises.
    diagnostics::Capture capture;
    EXPECT_EQ(is_adimensional(unit), c.adimensional);
    EXPECT_EQ(capture.messages(), c.notices);
}

// A factor other than 1 does not stop a unit from being adimensional, but it raises one notice:
// 3600 for \hour\per\second, 0.01 for \percent. \bit\per\bit is not adimensional, in line with its
// base unit form, which stays \bit instead of becoming \one.
INSTANTIATE_TEST_SUITE_P(
    Table, IsAdimensional,
    ::testing::Values(
        AdimensionalCase{"\\hour\\per\\second",
                         true,
                         {"The unit \\hour\\per\\second is adimensional, but it has a scale factor different than 1."}},
        AdimensionalCase{"\\metre\\per\\metre", true, {}}, AdimensionalCase{"\\one", true, {}},
        AdimensionalCase{"\\percent",
                         true,
                         {"The unit \\percent is adimensional, but it has a scale factor different than 1."}},
        AdimensionalCase{"\\metre", false, {}}, AdimensionalCase{"\\bit\\per\\bit", false, {}}));

}  // namespace
}  // namespace calyra::units
