#pragma once

#include <concepts>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "calyra/errors.h"
#include "units/dsi_unit.h"
#include "units/rational.h"

namespace calyra::units {

// Computing with units. Results are new units built from deep copies; only
// neg_exponents_to_per and sort_tree change the unit they are given. The
// shared parser's max_denominator and create_per_by_division are read at
// the time of each operation.
//
// A unit stands for its scale_factor times its tree. Every comparison and
// conversion counts that factor, once; the node factors only record which
// node a factor came from. Prefix scales are combined exactly (as powers of
// ten and two), so prefixes that cancel leave no rounding behind. A factor
// beyond the range of doubles, or an exponent too long to read back, fails
// with RuntimeError "Numerical result out of range".

// The unit in the units of its nodes' conversion lists, one level deep,
// reduced to one fraction; its scale factor is the unit's own times the
// prefix scales and conversion factors.
DsiUnit to_base_unit_tree(const DsiUnit& unit, bool complete = false);

// One fraction in which every unit occurs once, sorted by unit name, with
// the denominator's exponents negated and the node factors of merged nodes
// multiplied; the unit keeps its scale factor. Throws RuntimeError for more
// than two fractions, for two prefixes of one unit that do not cancel
// exactly, and for bytes beside bits.
DsiUnit reduce_fraction(const DsiUnit& unit);

// Moves the nodes with negative exponents of the first fraction below
// "\per" (and those of the second back above), with positive exponents;
// returns `unit`, changed. Its hash cache is left as it was.
DsiUnit& neg_exponents_to_per(DsiUnit& unit);

// Sorts the nodes of each fraction by unit name, stably.
void sort_tree(DsiUnit& unit);

// The factor f with f × unit = 1 × other, and the unit both are expressed
// in; NaN and no unit when they do not measure the same quantity.
struct ScaleComparison {
    double factor;
    std::optional<DsiUnit> common_unit;
};

ScaleComparison _calculate_scale_factor_and_common_unit(const DsiUnit& unit, const DsiUnit& other,
                                                        bool complete = false);
double get_scale_factor(const DsiUnit& unit, const DsiUnit& other);
// The factor of get_scale_factor computed exactly and rounded once, so
// that exact conversions come out exact (a cubic centimetre is 0.001
// litre, not 0.0010000000000000002): every factor of the tables and the
// units is taken as the decimal it is written as, prefixes as exact powers.
// Nothing when the units do not measure the same quantity, or when an
// exponent is not whole or beyond the range computed exactly (±64).
std::optional<double> exact_scale_factor(const DsiUnit& unit, const DsiUnit& other);
// A usable, non-zero factor exists.
bool is_scalable(const DsiUnit& unit, const DsiUnit& other);
std::optional<DsiUnit> get_base_unit(const DsiUnit& unit, const DsiUnit& other);
// The older form of the comparison; announces its deprecation.
ScaleComparison is_scalably_equal_to(const DsiUnit& unit, const DsiUnit& other, bool complete = false);

// Sends the deprecation notice of is_scalably_equal_to.
void announce_deprecated_comparison();

// A value that is not a unit compares as unrelated to every unit.
template <typename Other>
concept NotAUnit = !std::same_as<std::remove_cvref_t<Other>, DsiUnit>;

template <NotAUnit Other>
ScaleComparison _calculate_scale_factor_and_common_unit(const DsiUnit&, const Other&, bool = false) {
    return {std::numeric_limits<double>::quiet_NaN(), std::nullopt};
}
template <NotAUnit Other>
double get_scale_factor(const DsiUnit&, const Other&) {
    return std::numeric_limits<double>::quiet_NaN();
}
template <NotAUnit Other>
bool is_scalable(const DsiUnit&, const Other&) {
    return false;
}
template <NotAUnit Other>
std::optional<DsiUnit> get_base_unit(const DsiUnit&, const Other&) {
    return std::nullopt;
}
template <NotAUnit Other>
ScaleComparison is_scalably_equal_to(const DsiUnit& unit, const Other& other, bool complete = false) {
    announce_deprecated_comparison();
    return _calculate_scale_factor_and_common_unit(unit, other, complete);
}

// True when the unit, converted once to base units, is the unit "one"; a
// scale factor other than 1 is announced as a diagnostic.
bool is_adimensional(const DsiUnit& unit);

// The exponent of a unit power: a whole number, a double or an exact fraction.
class RealNumber {
public:
    RealNumber(int value) : value_(static_cast<long long>(value)) {}
    RealNumber(long value) : value_(static_cast<long long>(value)) {}
    RealNumber(long long value) : value_(value) {}
    RealNumber(double value) : value_(value) {}
    RealNumber(Rational value) : value_(std::move(value)) {}

    // The exponent times `value`: exact for a whole number or fraction, a
    // double product for a double.
    Rational times(const Rational& value) const;
    double as_double() const;

private:
    std::variant<long long, double, Rational> value_;
};

// The unit raised to `exponent`: prefixes folded into the node factors,
// exponents multiplied and rounded to the best fraction under the shared
// parser's max_denominator. Throws RuntimeError for a non-D-SI unit and
// when a node factor overflows.
DsiUnit pow(const DsiUnit& unit, const RealNumber& exponent);

// Anything else, a unit or a text for instance, is no exponent.
template <typename Exponent>
    requires(!std::is_convertible_v<const Exponent&, RealNumber>)
DsiUnit pow(const DsiUnit&, const Exponent&) {
    throw TypeError("Exponent must be a real number");
}

// Product and quotient of two D-SI units, reduced to base form with the
// factors of prefixes in the scale factor. Throw RuntimeError for non-D-SI
// units and trees of more than two fractions.
DsiUnit operator*(const DsiUnit& first, const DsiUnit& second);
DsiUnit operator/(const DsiUnit& dividend, const DsiUnit& divisor);

}  // namespace calyra::units
