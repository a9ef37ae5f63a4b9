#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/multiprecision/cpp_int.hpp>

namespace calyra::units {

// Exact fractions for unit exponents.
using Rational = boost::multiprecision::cpp_rational;
using BigInteger = boost::multiprecision::cpp_int;

// The exact value of a finite double (0.1 gives 3602879701896397/36028797018963968).
// Throws ValueError for NaN and the infinities.
Rational exact_rational(double value);

// The double nearest to the fraction.
double to_double(const Rational& value);

// The closest fraction whose denominator does not exceed `max_denominator`;
// of two equally close ones, the last continued-fraction convergent.
// Throws ValueError when `max_denominator` is below 1.
Rational best_rational_approximation(const Rational& value, std::int64_t max_denominator);

// Reads a number text: optional surrounding white space and sign, then
// "digits / digits" (white space allowed around "/") or a decimal number
// ("1", "1.5", ".5", "5.", "1e-3", "2.5E2"); a single "_" may stand between
// two digits as a separator. Empty when the text is no number or its
// denominator is zero. So that hostile texts cannot make the reading slow
// or large, digit runs longer than MAX_NUMBER_DIGITS, decimal exponents
// beyond MAX_DECIMAL_EXPONENT and values whose numerator or denominator
// (in lowest terms) has more than MAX_VALUE_DIGITS digits are refused too.
// The text of any accepted value, or of an approximation of it, reads back.
inline constexpr std::size_t MAX_NUMBER_DIGITS = 400;
inline constexpr int MAX_DECIMAL_EXPONENT = 400;
inline constexpr int MAX_VALUE_DIGITS = 310;
std::optional<Rational> read_rational(std::string_view text);

// Whether numerator and denominator stay within MAX_VALUE_DIGITS digits, so
// that the value's text reads back.
bool is_readable(const Rational& value);

// "n" when the denominator is 1, else "n/d" (sign on the numerator).
std::string rational_text(const Rational& value);

bool is_integer(const Rational& value);

// The value as a 64-bit whole number, when it is one; cheaper than
// comparing fractions, which divides.
std::optional<std::int64_t> whole_value(const Rational& value);

}  // namespace calyra::units
