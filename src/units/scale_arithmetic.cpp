/*
 * Combines scale factors so that a result outside the range of doubles ends in the range error,
 * and keeps prefix scales as exact exponents of ten and two until a double is asked for.
 * PrefixPower::of multiplies a prefix's table exponents by the given exponent, add sums them
 * across factors, and value turns the sums into a double, through exact_power when they are whole.
 * The finished doubles pass through checked_factor.
 */
#include "units/scale_arithmetic.h"

#include <array>
#include <cmath>

#include "calyra/errors.h"
#include "units/unit_mapping.h"

namespace calyra::units {

namespace {

[[noreturn]] void out_of_range() { throw RuntimeError("Numerical result out of range"); }

// Powers of ten up to 10^22, all exact in a double.
constexpr std::array<double, 23> EXACT_POWERS_OF_TEN = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Whole exponents beyond these lie far outside the range of doubles.
constexpr long MAX_TEN_EXPONENT = 1000;
constexpr long MAX_TWO_EXPONENT = 4000;

// 10^ten × 2^two, rounded once.
double exact_power(long ten, long two) {
    // 10^3 is stored exactly and 10^-3 is 1.0 / 1000, a single rounding. From 10^23 on, a power of
    // ten is no longer exact in a double, so this shortcut would round twice.
    if (ten >= -22 && ten <= 22) {
        double decimal = ten >= 0 ? EXACT_POWERS_OF_TEN[ten] : 1.0 / EXACT_POWERS_OF_TEN[-ten];
        // Scaling by a power of two is exact unless the result leaves the normal range.
        double result = std::ldexp(decimal, static_cast<int>(two));
        // A subnormal result may have lost bits in ldexp on top of the division's rounding, so it
        // is recomputed below. An infinity passes this test and is refused by checked_factor.
        if (std::fabs(result) >= 0x1p-1022) return checked_factor(result);
    }
    // Integers let huge parts cancel: 10^400 × 2^-1000 is about 9.3e98, though 10^400 alone fits
    // no double. The limits tested in value() bound the size of these integers.
    BigInteger numerator = 1, denominator = 1;
    BigInteger decimal = boost::multiprecision::pow(BigInteger(10), static_cast<unsigned>(std::labs(ten)));
    (ten >= 0 ? numerator : denominator) = decimal;
    if (two >= 0)
        numerator <<= static_cast<unsigned>(two);
    else
        denominator <<= static_cast<unsigned>(-two);
    return checked_factor(to_double(Rational(numerator, denominator)));
}

}  // namespace

double checked_factor(double result) {
    if (!std::isfinite(result) || result == 0.0) out_of_range();
    return result;
}

double checked_product(double first, double second) {
    double result = first * second;
    // From non-zero operands, as in 1e-200 × 1e-200, a zero means underflow and is refused.
    if (first == 0.0 || second == 0.0) return result;
    return checked_factor(result);
}

double checked_quotient(double dividend, double divisor) {
    if (dividend == 0.0) return 0.0;
    return checked_factor(dividend / divisor);
}

double checked_power(double base, double exponent) {
    if (base == 0.0 || exponent == 0.0) return std::pow(base, exponent);
    // A negative base with a fractional exponent gives NaN in std::pow, which also ends in the
    // range error.
    return checked_factor(std::pow(base, exponent));
}

double checked_power(double base, const Rational& exponent) { return checked_power(base, to_double(exponent)); }

Rational checked_exponent(Rational exponent) {
    if (!is_readable(exponent)) out_of_range();
    return exponent;
}

namespace {

// Whole exponents up to 2^40 times a prefix exponent (at most 80) fit 64 bits.
constexpr std::int64_t WHOLE_LIMIT = std::int64_t{1} << 40;

const PrefixExponents& exponents_of(std::string_view prefix) {
    const PrefixExponents* exponents = PREFIX_TO_EXPONENTS_MAP.find(prefix);
    if (!exponents) throw ValueError("Unknown prefix «" + std::string(prefix) + "»");
    return *exponents;
}

}  // namespace

PrefixPower PrefixPower::of(std::string_view prefix, const Rational& exponent) {
    if (prefix.empty()) return {};
    // Uses the same limit as the 64-bit overload, which sends larger exponents here; if this test
    // were wider, the two would call each other without end.
    if (auto whole = whole_value(exponent); whole && *whole <= WHOLE_LIMIT && *whole >= -WHOLE_LIMIT)
        return of(prefix, *whole);
    const PrefixExponents& exponents = exponents_of(prefix);
    PrefixPower power;
    // Kilo to the power 1/2 is held as the fractions 3/2 and 0, with ten_ and two_ left at 0.
    power.fractions_.emplace(exponent * exponents.ten, exponent * exponents.two);
    return power;
}

PrefixPower PrefixPower::of(std::string_view prefix, std::int64_t exponent) {
    if (prefix.empty()) return {};
    if (exponent > WHOLE_LIMIT || exponent < -WHOLE_LIMIT) return of(prefix, Rational(exponent));
    const PrefixExponents& exponents = exponents_of(prefix);
    PrefixPower power;
    power.ten_ = exponent * exponents.ten;
    power.two_ = exponent * exponents.two;
    return power;
}

void PrefixPower::add(const PrefixPower& other, int sign) {
    if (__builtin_add_overflow(ten_, sign * other.ten_, &ten_) ||
        __builtin_add_overflow(two_, sign * other.two_, &two_))
        out_of_range();  // far beyond the range of doubles
    if (!other.fractions_) return;
    if (!fractions_) fractions_.emplace(0, 0);
    fractions_->first += sign * other.fractions_->first;
    fractions_->second += sign * other.fractions_->second;
}

PrefixPower& PrefixPower::operator*=(const PrefixPower& other) {
    add(other, 1);
    return *this;
}

PrefixPower& PrefixPower::operator/=(const PrefixPower& other) {
    add(other, -1);
    return *this;
}

// Whole and fractional parts can cancel: kilo^(1/2) × kilo^(1/2) / kilo leaves 3 in the fractions
// and -3 in ten_.
bool PrefixPower::is_one() const {
    if (ten_ != 0 || two_ != 0) {
        if (!fractions_) return false;
        return fractions_->first + ten_ == 0 && fractions_->second + two_ == 0;
    }
    return !fractions_ || (fractions_->first == 0 && fractions_->second == 0);
}

double PrefixPower::value() const {
    if (!fractions_) {
        if (ten_ == 0 && two_ == 0) return 1.0;
        if (std::llabs(ten_) > MAX_TEN_EXPONENT || std::llabs(two_) > MAX_TWO_EXPONENT) out_of_range();
        return exact_power(static_cast<long>(ten_), static_cast<long>(two_));
    }
    Rational ten = fractions_->first + ten_;
    Rational two = fractions_->second + two_;
    if (ten == 0 && two == 0) return 1.0;
    // log2 of the value, roughly: far beyond the range of doubles either way is out of range.
    double binary_magnitude = to_double(ten) * 3.321928094887362 + to_double(two);
    // Doubles span about 2^-1074 to 2^1024, so 1100 leaves slack for the rough estimate; closer
    // cases are settled by checked_factor.
    if (std::fabs(binary_magnitude) > 1100) out_of_range();
    auto whole_ten = whole_value(ten);
    auto whole_two = whole_value(two);
    // Fractions that sum to whole exponents, such as 3/2 + 3/2, still get the exact path.
    if (whole_ten && whole_two && std::llabs(*whole_ten) <= MAX_TEN_EXPONENT &&
        std::llabs(*whole_two) <= MAX_TWO_EXPONENT)
        return exact_power(static_cast<long>(*whole_ten), static_cast<long>(*whole_two));
    return checked_factor(std::pow(10.0, to_double(ten)) * std::pow(2.0, to_double(two)));
}

}  // namespace calyra::units
