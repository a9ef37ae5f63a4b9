/*
 * Checks exact fractions: reading them from text, finding the nearest one under a bound,
 * converting from and to double, and arithmetic that leaves the 64-bit range. Results are mostly
 * compared through rational_text, which shows the reduced fraction. read_rational returns an empty
 * optional for a text it refuses, including oversized ones (1e309 is read, 1e310 is not), while
 * best_rational_approximation and exact_rational throw ValueError for an argument they cannot use.
 * The edge cases also read their expected text back, so printing and reading check each other.
 */
#include "units/rational.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "calyra/errors.h"

namespace calyra::units {
namespace {

struct ReadCase {
    std::string text;
    std::optional<std::string> value;  // rational_text of the result, or none
};

// Names the case by its text (cut short: some texts are a thousand digits long).
void PrintTo(const ReadCase& c, std::ostream* os) { *os << '"' << c.text.substr(0, 24) << '"'; }

class ReadRational : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadRational, ReadsNumberTexts) {
    auto result = read_rational(GetParam().text);
    if (!GetParam().value) {
        // The message is evaluated when the check fails, and result holds a value then, so reading
        // it is allowed.
        EXPECT_FALSE(result) << rational_text(*result);
        return;
    }
    // ASSERT, because the next line reads the optional.
    ASSERT_TRUE(result);
    EXPECT_EQ(rational_text(*result), *GetParam().value);
}

// Values come out reduced and exact: 1_000.2_5 is 1000.25, which is 100025/100 and so 4001/4.
// Underscores between digits are dropped, and the blanks around a number may be Unicode ones such
// as U+00A0 and U+3000.
INSTANTIATE_TEST_SUITE_P(
    Accepted, ReadRational,
    ::testing::Values(ReadCase{"2", "2"}, ReadCase{"-1", "-1"}, ReadCase{"+3", "3"}, ReadCase{"1/2", "1/2"},
                      ReadCase{" -3 / 4 ", "-3/4"}, ReadCase{"3/6", "1/2"}, ReadCase{"0.5", "1/2"},
                      ReadCase{"0.33333", "33333/100000"}, ReadCase{"1.5e1", "15"}, ReadCase{"1E-3", "1/1000"},
                      ReadCase{".5", "1/2"}, ReadCase{"5.", "5"}, ReadCase{"1_2", "12"}, ReadCase{"1_000.2_5", "4001/4"},
                      ReadCase{"0", "0"}, ReadCase{"\u00A02\u3000", "2"}, ReadCase{"\t7\n", "7"}));

// An underscore needs a digit on both sides, so 1_, _1 and 1__2 fail. A decimal cannot be part of
// a fraction (1.5/2), and a blank cannot stand inside a number. A zero denominator is refused like
// a malformed text and does not throw.
INSTANTIATE_TEST_SUITE_P(
    Refused, ReadRational,
    ::testing::Values(ReadCase{"", std::nullopt}, ReadCase{" ", std::nullopt}, ReadCase{"a", std::nullopt},
                      ReadCase{"(2)", std::nullopt}, ReadCase{"{2", std::nullopt}, ReadCase{"1/0", std::nullopt},
                      ReadCase{"1/2/3", std::nullopt}, ReadCase{"1_", std::nullopt}, ReadCase{"1__2", std::nullopt},
                      ReadCase{"_1", std::nullopt}, ReadCase{"1e", std::nullopt}, ReadCase{".", std::nullopt},
                      ReadCase{"1 .5", std::nullopt}, ReadCase{"1.5/2", std::nullopt}, ReadCase{"--1", std::nullopt},
                      ReadCase{"\xFF", std::nullopt}));

// Texts that would take unbounded time or memory to turn into a fraction.
INSTANTIATE_TEST_SUITE_P(
    Huge, ReadRational,
    ::testing::Values(ReadCase{"1e999999999", std::nullopt}, ReadCase{"1e-999999999", std::nullopt},
                      ReadCase{"1e0000000000000000000000001", "10"}, ReadCase{"1e401", std::nullopt},
                      ReadCase{"1e309", "1" + std::string(309, '0')}, ReadCase{"1e310", std::nullopt},
                      ReadCase{"1e-310", std::nullopt}, ReadCase{"1" + std::string(399, '0') + "e-395", "10000"},
                      ReadCase{std::string(1000, '9'), std::nullopt},
                      ReadCase{"0." + std::string(1000, '3'), std::nullopt},
                      ReadCase{"1/" + std::string(1000, '7'), std::nullopt}));

// value is read with read_rational, so a decimal is taken exactly: 0.33333 means 33333/100000, not
// the nearest double.
struct ApproximationCase {
    std::string value;
    std::int64_t max_denominator;
    std::string expected;
};

void PrintTo(const ApproximationCase& c, std::ostream* os) { *os << c.value << " under " << c.max_denominator; }

class BestApproximation : public ::testing::TestWithParam<ApproximationCase> {};

TEST_P(BestApproximation, PicksTheNearestFractionUnderTheBound) {
    const auto& c = GetParam();
    // The optional is read without a check, so each value in the table must be a text that
    // read_rational accepts.
    EXPECT_EQ(rational_text(best_rational_approximation(*read_rational(c.value), c.max_denominator)), c.expected);
}

// 0.33333 needs the denominator 100000, so under 10000 it gives 1/3, which is 1/300000 away.
// 0.3333 is 3333/10000, fits the bound and comes back unchanged. In a tie such as 5/4 under 2,
// where 1 and 3/2 are equally far, the result is 1. For -1/3 under 2, -1/2 is 1/6 away and 0 is
// 1/3 away.
INSTANTIATE_TEST_SUITE_P(
    Cases, BestApproximation,
    ::testing::Values(ApproximationCase{"0.33333", 10000, "1/3"}, ApproximationCase{"0.3333", 10000, "3333/10000"},
                      ApproximationCase{"0.333", 100, "1/3"}, ApproximationCase{"-0.33333", 10000, "-1/3"},
                      ApproximationCase{"3.14159265358979", 1000, "355/113"},
                      ApproximationCase{"7/9", 1000000, "7/9"},
                      // Equally near: the last convergent wins.
                      ApproximationCase{"1/2", 1, "0"}, ApproximationCase{"3/2", 1, "1"},
                      ApproximationCase{"5/4", 2, "1"}, ApproximationCase{"-1/3", 2, "-1/2"}));

TEST(BestApproximation, RefusesABoundBelowOne) {
    // A denominator is at least 1, so a bound of 0 leaves no fraction to choose from.
    EXPECT_THROW(best_rational_approximation(Rational(1, 3), 0), ValueError);
}

TEST(ExactRational, DoublesAreTakenExactly) {
    // 0.1 has no exact binary form. What is expected is the value the double really holds,
    // 3602879701896397 over 2^55, not 1/10.
    EXPECT_EQ(rational_text(exact_rational(0.1)), "3602879701896397/36028797018963968");
    EXPECT_EQ(rational_text(exact_rational(0.5)), "1/2");
    EXPECT_EQ(rational_text(exact_rational(-2.0)), "-2");
    // 1e300 is not exactly ten to the 300th, and the exact value reads back to it.
    EXPECT_NE(exact_rational(1e300), Rational(boost::multiprecision::pow(BigInteger(10), 300)));
    EXPECT_EQ(to_double(exact_rational(1e300)), 1e300);
    // NaN and infinity have no value as a fraction, so they are refused instead of being turned
    // into some number.
    EXPECT_THROW(exact_rational(std::numeric_limits<double>::quiet_NaN()), ValueError);
    EXPECT_THROW(exact_rational(std::numeric_limits<double>::infinity()), ValueError);
}

TEST(ToDouble, RoundsLargeFractionsCorrectly) {
    EXPECT_EQ(to_double(Rational(1, 3)), 1.0 / 3.0);
    // The value is 10/3, but its parts are given as 10^400 and 3*10^399, both beyond the range of
    // a double. Converting them one by one and dividing would give infinity over infinity.
    EXPECT_EQ(to_double(Rational(BigInteger(10) * boost::multiprecision::pow(BigInteger(10), 399),
                                 3 * boost::multiprecision::pow(BigInteger(10), 399))),
              3.3333333333333335);
    // 2^80 + 1 is not divisible by 3, so the numerator keeps its 81 bits, more than a double or a
    // 64-bit integer can hold exactly.
    EXPECT_EQ(to_double(Rational((BigInteger(1) << 80) + 1, 3)), 4.029752732048764e+23);
    EXPECT_EQ(to_double(exact_rational(0.1)), 0.1);
    EXPECT_EQ(to_double(-exact_rational(1e-300)), -1e-300);
}

// Values at and beyond the 64-bit form: every result is exact, prints its
// exact text, and equals the same value read from that text.
struct EdgeCase {
    const char* name;
    // A function instead of a finished value, so the arithmetic runs inside the test and an
    // exception fails that one case, not the setup of the table.
    std::function<Rational()> compute;
    std::string expected;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

// MAX is 2^63 - 1 and MIN is -2^63, so negating MIN gives one more than MAX and does not fit into
// 64 bits.
constexpr std::int64_t MAX = INT64_MAX;
constexpr std::int64_t MIN = INT64_MIN;

class SixtyFourBitEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(SixtyFourBitEdges, StayExact) {
    Rational result = GetParam().compute();
    EXPECT_EQ(rational_text(result), GetParam().expected);
    // The value read from text was reached without the arithmetic. Both must be equal, so the way
    // a value came about, for example past MAX and back, must not matter.
    auto read_back = read_rational(GetParam().expected);
    ASSERT_TRUE(read_back);
    EXPECT_TRUE(*read_back == result);
}

// three_over_min moves the sign to the numerator, which leaves the denominator 2^63, already one
// above MAX. In read_wide_decimal the digits without the point are 2^63 as well, and over 100 they
// reduce to 2^61/25. In approximate_near_max, 10001 is 73 * 137 and 73 divides MAX, so the reduced
// fraction has the denominator 137 and is returned as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, SixtyFourBitEdges,
    ::testing::Values(
        EdgeCase{"max_plus_one", [] { return Rational(MAX) + 1; }, "9223372036854775808"},
        EdgeCase{"max_plus_one_minus_one", [] { return Rational(MAX) + 1 - 1; }, "9223372036854775807"},
        EdgeCase{"min", [] { return Rational(MIN); }, "-9223372036854775808"},
        EdgeCase{"negated_min", [] { return -Rational(MIN); }, "9223372036854775808"},
        EdgeCase{"min_minus_one", [] { return Rational(MIN) - 1; }, "-9223372036854775809"},
        EdgeCase{"max_times_two", [] { return Rational(MAX) * 2; }, "18446744073709551614"},
        EdgeCase{"max_times_two_halved", [] { return Rational(MAX) * 2 * Rational(1, 2); }, "9223372036854775807"},
        EdgeCase{"min_over_two", [] { return Rational(MIN, 2); }, "-4611686018427387904"},
        EdgeCase{"min_over_min", [] { return Rational(MIN, MIN); }, "1"},
        EdgeCase{"three_over_min", [] { return Rational(3, MIN); }, "-3/9223372036854775808"},
        EdgeCase{"tiny_sum", [] { return Rational(1, MAX) + Rational(1, MAX - 1); },
                 "18446744073709551613/85070591730234615838173535747377725442"},
        EdgeCase{"tiny_sum_back", [] { return Rational(1, MAX) + Rational(1, MAX - 1) - Rational(1, MAX - 1); },
                 "1/9223372036854775807"},
        EdgeCase{"cross_cancel", [] { return Rational(MAX, 3) * Rational(3, MAX); }, "1"},
        EdgeCase{"max_squared", [] { return Rational(MAX) * Rational(MAX); }, "85070591730234615847396907784232501249"},
        EdgeCase{"read_max", [] { return *read_rational("9223372036854775807"); }, "9223372036854775807"},
        EdgeCase{"read_beyond_max", [] { return *read_rational("-9223372036854775809"); }, "-9223372036854775809"},
        EdgeCase{"read_small_decimal", [] { return *read_rational("0.000000000000000001"); }, "1/1000000000000000000"},
        // Long digit runs with leading zeros are decimal, not octal.
        EdgeCase{"read_long_fraction", [] { return *read_rational("0.0000000000000000000010"); },
                 "1/1000000000000000000000"},
        EdgeCase{"read_long_zero_padded", [] { return *read_rational("00000000000000000000089/3"); }, "89/3"},
        EdgeCase{"read_wide_decimal", [] { return *read_rational("92233720368547758.08"); }, "2305843009213693952/25"},
        EdgeCase{"approximate_big",
                 [] { return best_rational_approximation(Rational(1, 3) + Rational(1, MAX) * Rational(1, 7), 10000); },
                 "1/3"},
        EdgeCase{"approximate_near_max", [] { return best_rational_approximation(Rational(MAX, 10001), 10000); },
                 "126347562148695559/137"},
        EdgeCase{"approximate_negative_near_max",
                 [] { return best_rational_approximation(Rational(-MAX, 10001), 10000); },
                 "-126347562148695559/137"},
        EdgeCase{"approximate_under_max_bound",
                 [] { return best_rational_approximation(Rational(MAX - 1, MAX), MAX - 1); },
                 "9223372036854775805/9223372036854775806"},
        EdgeCase{"exact_double_beyond_max", [] { return exact_rational(0x1p70); }, "1180591620717411303424"}));

TEST(SixtyFourBitEdges, CompareAcrossTheBoundary) {
    EXPECT_LT(Rational(MAX), Rational(MAX) + 1);
    EXPECT_GT(Rational(MIN + 1), Rational(MIN));
    EXPECT_LT(Rational(1, MAX), Rational(1, MAX - 1));
    // The left side is 1 + 1/(MAX-1), the right side 1 + 1/(MAX-2) - 1/MAX². They differ by about
    // 3/MAX³, far less than a double can show, so this holds only if the comparison is exact.
    EXPECT_LT(Rational(MAX, MAX - 1), Rational(MAX - 1, MAX - 2) - Rational(1, MAX) * Rational(1, MAX));
    EXPECT_EQ(whole_value(Rational(MIN)), MIN);
    // MAX + 1 is a whole number but has no 64-bit form, so there is no value to return.
    EXPECT_EQ(whole_value(Rational(MAX) + 1), std::nullopt);
    // MAX + 1 is 2^63, a power of two, so the double is exact.
    EXPECT_EQ(to_double(Rational(MAX) + 1), 9.223372036854776e+18);
}

}  // namespace
}  // namespace calyra::units
