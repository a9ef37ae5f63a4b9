#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/multiprecision/cpp_int.hpp>

namespace calyra::units {

using BigInteger = boost::multiprecision::cpp_int;
using BigRational = boost::multiprecision::cpp_rational;

// Exact fractions for unit exponents. Nearly every exponent is a small
// fraction, so a value whose numerator and denominator fit 64 bits is held
// as two integers and computed with overflow checks; a result that does not
// fit continues, exactly, in arbitrary precision. Values are always in
// lowest terms with the sign on the numerator.
class Rational {
public:
    Rational() = default;
    template <std::integral Integer>
    Rational(Integer value) {
        if (std::in_range<std::int64_t>(value) && static_cast<std::int64_t>(value) != SMALLEST)
            numerator_ = static_cast<std::int64_t>(value);
        else
            big_ = std::make_unique<BigRational>(value);
    }
    // Throws std::overflow_error for a zero denominator.
    Rational(std::int64_t numerator, std::int64_t denominator);
    Rational(const BigInteger& value) : Rational(from_big(BigRational(value))) {}
    // Throws std::overflow_error for a zero denominator.
    Rational(const BigInteger& numerator, const BigInteger& denominator);
    // The value in the 64-bit form when it fits.
    static Rational from_big(BigRational value);

    Rational(const Rational& other);
    Rational& operator=(const Rational& other);
    Rational(Rational&&) noexcept = default;
    Rational& operator=(Rational&&) noexcept = default;
    ~Rational() = default;

    BigInteger numerator() const;
    BigInteger denominator() const;
    bool is_integer() const { return big_ ? boost::multiprecision::denominator(*big_) == 1 : denominator_ == 1; }
    // The value in arbitrary precision.
    BigRational big() const { return big_ ? *big_ : BigRational(numerator_, denominator_); }
    // Numerator and denominator when both fit 64 bits.
    std::optional<std::pair<std::int64_t, std::int64_t>> small() const {
        if (big_) return std::nullopt;
        return std::pair{numerator_, denominator_};
    }

    Rational operator-() const;
    friend Rational operator+(const Rational& first, const Rational& second);
    friend Rational operator-(const Rational& first, const Rational& second) { return first + -second; }
    friend Rational operator*(const Rational& first, const Rational& second);
    Rational& operator+=(const Rational& other) { return *this = *this + other; }

    friend bool operator==(const Rational& first, const Rational& second);
    friend std::strong_ordering operator<=>(const Rational& first, const Rational& second);

private:
    // Excluded from the 64-bit form, so that negation and absolute values
    // never overflow.
    static constexpr std::int64_t SMALLEST = INT64_MIN;

    std::int64_t numerator_ = 0;
    std::int64_t denominator_ = 1;
    // Set exactly when the value does not fit the two integers above.
    std::unique_ptr<BigRational> big_;
};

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

inline bool is_integer(const Rational& value) { return value.is_integer(); }

// The value as a 64-bit whole number, when it is one.
std::optional<std::int64_t> whole_value(const Rational& value);

}  // namespace calyra::units
