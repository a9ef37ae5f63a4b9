#include "units/scale_arithmetic.h"

#include <array>
#include <cmath>

#include "support/errors.h"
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
    if (ten >= -22 && ten <= 22) {
        double decimal = ten >= 0 ? EXACT_POWERS_OF_TEN[ten] : 1.0 / EXACT_POWERS_OF_TEN[-ten];
        // Scaling by a power of two is exact unless the result leaves the normal range.
        double result = std::ldexp(decimal, static_cast<int>(two));
        if (std::fabs(result) >= 0x1p-1022) return checked_factor(result);
    }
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
    if (first == 0.0 || second == 0.0) return result;
    return checked_factor(result);
}

double checked_quotient(double dividend, double divisor) {
    if (dividend == 0.0) return 0.0;
    return checked_factor(dividend / divisor);
}

double checked_power(double base, double exponent) {
    if (base == 0.0 || exponent == 0.0) return std::pow(base, exponent);
    return checked_factor(std::pow(base, exponent));
}

double checked_power(double base, const Rational& exponent) { return checked_power(base, to_double(exponent)); }

Rational checked_exponent(Rational exponent) {
    if (!is_readable(exponent)) out_of_range();
    return exponent;
}

PrefixPower PrefixPower::of(std::string_view prefix, const Rational& exponent) {
    PrefixPower power;
    if (prefix.empty()) return power;
    const PrefixExponents* exponents = PREFIX_TO_EXPONENTS_MAP.find(prefix);
    if (!exponents) throw ValueError("Unknown prefix «" + std::string(prefix) + "»");
    if (exponents->ten != 0) power.ten_ = exponent * exponents->ten;
    if (exponents->two != 0) power.two_ = exponent * exponents->two;
    return power;
}

PrefixPower& PrefixPower::operator*=(const PrefixPower& other) {
    ten_ += other.ten_;
    two_ += other.two_;
    return *this;
}

PrefixPower& PrefixPower::operator/=(const PrefixPower& other) {
    ten_ -= other.ten_;
    two_ -= other.two_;
    return *this;
}

double PrefixPower::value() const {
    if (is_one()) return 1.0;
    // log2 of the value, roughly: far beyond the range of doubles either way is out of range.
    double binary_magnitude = to_double(ten_) * 3.321928094887362 + to_double(two_);
    if (std::fabs(binary_magnitude) > 1100) out_of_range();
    if (is_integer(ten_) && is_integer(two_) && abs(ten_) <= MAX_TEN_EXPONENT && abs(two_) <= MAX_TWO_EXPONENT)
        return exact_power(boost::multiprecision::numerator(ten_).convert_to<long>(),
                           boost::multiprecision::numerator(two_).convert_to<long>());
    return checked_factor(std::pow(10.0, to_double(ten_)) * std::pow(2.0, to_double(two_)));
}

}  // namespace calyra::units
