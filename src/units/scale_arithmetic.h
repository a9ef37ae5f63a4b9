#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "units/rational.h"

namespace calyra::units {

// Scale factors are doubles that must stay finite and, when made of non-zero
// parts, non-zero: a factor that leaves the range of doubles fails with
// RuntimeError "Numerical result out of range" instead of turning into an
// infinity (or a zero) that would poison every later result.
double checked_factor(double result);
double checked_product(double first, double second);
double checked_quotient(double dividend, double divisor);
double checked_power(double base, const Rational& exponent);
double checked_power(double base, double exponent);

// An exponent the algebra produced, refused with the same range error when
// its text would be too long to read back ("\tothe{<311 digits>}").
Rational checked_exponent(Rational exponent);

// A product of powers of ten and two, kept as exact exponents: prefix scales
// raised to node exponents multiply and cancel without rounding, so that
// deci² × deca² is exactly 1 and milli² exactly 1e-06.
class PrefixPower {
public:
    PrefixPower() = default;

    // The scale of `prefix` ("" for none) raised to `exponent`; throws
    // ValueError for a prefix that is not in the tables.
    static PrefixPower of(std::string_view prefix, const Rational& exponent);
    static PrefixPower of(std::string_view prefix, std::int64_t exponent);

    PrefixPower& operator*=(const PrefixPower& other);
    PrefixPower& operator/=(const PrefixPower& other);

    bool is_one() const;
    // The nearest double; throws the range error beyond the range of doubles.
    double value() const;

private:
    // Whole exponents, the common case, in 64 bits; fractional exponents go
    // to the exact fractions, added on top.
    std::int64_t ten_ = 0;
    std::int64_t two_ = 0;
    std::optional<std::pair<Rational, Rational>> fractions_;

    void add(const PrefixPower& other, int sign);
};

}  // namespace calyra::units
