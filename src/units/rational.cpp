#include "units/rational.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/errors.h"

namespace calyra::units {

namespace {

// Unicode white space as number texts may carry it around their parts.
std::size_t white_space_length(std::string_view text, std::size_t pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    std::size_t left = text.size() - pos;
    if (left == 0) return 0;
    unsigned char first = byte(0);
    if (first == ' ' || (first >= 0x09 && first <= 0x0D) || (first >= 0x1C && first <= 0x1F)) return 1;
    if (left >= 2 && first == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
    if (left >= 3) {
        unsigned code = (first & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
        bool three_byte = (first & 0xF0) == 0xE0 && (byte(1) & 0xC0) == 0x80 && (byte(2) & 0xC0) == 0x80;
        if (three_byte && (code == 0x1680 || (code >= 0x2000 && code <= 0x200A) || code == 0x2028 ||
                           code == 0x2029 || code == 0x202F || code == 0x205F || code == 0x3000))
            return 3;
    }
    return 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

class NumberScanner {
public:
    explicit NumberScanner(std::string_view text) : text_(text) {}

    void skip_white_space() {
        while (std::size_t length = white_space_length(text_, pos_)) pos_ += length;
    }
    bool at_end() const { return pos_ == text_.size(); }
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
    bool take(char c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }
    std::size_t position() const { return pos_; }
    void rewind(std::size_t pos) { pos_ = pos; }

    // Digits with single "_" separators between them; returns the digits
    // only. Fails (nullopt) on a separator that is not followed by a digit.
    std::optional<std::string> digit_run() {
        std::string digits;
        while (is_digit(peek()) || (peek() == '_' && !digits.empty() && is_digit(peek(1)))) {
            if (peek() != '_') digits += peek();
            ++pos_;
        }
        if (peek() == '_' && !digits.empty()) return std::nullopt;
        return digits;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

BigInteger integer_of(const std::string& digits) {
    if (digits.empty()) return 0;
    // Up to 18 digits fit 64 bits; the common short exponents skip the text conversion.
    if (digits.size() <= 18) {
        std::int64_t value = 0;
        for (char digit : digits) value = value * 10 + (digit - '0');
        return value;
    }
    return BigInteger(digits);
}

BigInteger power_of_ten(int exponent) { return boost::multiprecision::pow(BigInteger(10), exponent); }

}  // namespace

Rational exact_rational(double value) {
    if (!std::isfinite(value)) throw ValueError("Cannot convert " + std::to_string(value) + " to an exact fraction.");
    int exponent = 0;
    double mantissa = std::frexp(value, &exponent);
    auto integer_mantissa = static_cast<std::int64_t>(std::ldexp(mantissa, 53));
    exponent -= 53;
    BigInteger numerator = integer_mantissa;
    BigInteger denominator = 1;
    if (exponent >= 0)
        numerator <<= exponent;
    else
        denominator <<= -exponent;
    return Rational(numerator, denominator);
}

double to_double(const Rational& value) {
    const BigInteger& numerator = boost::multiprecision::numerator(value);
    const BigInteger& denominator = boost::multiprecision::denominator(value);
    if (numerator == 0) return 0.0;
    constexpr std::int64_t exact_limit = std::int64_t{1} << 53;
    if (numerator <= exact_limit && numerator >= -exact_limit && denominator <= exact_limit)
        return static_cast<double>(numerator.convert_to<std::int64_t>()) /
               static_cast<double>(denominator.convert_to<std::int64_t>());

    // Divide to a quotient of about 64 bits, keep a sticky bit for the
    // remainder, and scale back: one correct rounding of the true value.
    BigInteger magnitude = abs(numerator);
    long shift = 64 - (static_cast<long>(msb(magnitude)) - static_cast<long>(msb(denominator)));
    BigInteger quotient, remainder;
    if (shift >= 0)
        divide_qr(BigInteger(magnitude << shift), denominator, quotient, remainder);
    else
        divide_qr(magnitude, BigInteger(denominator << -shift), quotient, remainder);
    if (remainder != 0) quotient |= 1;
    auto wide = quotient.convert_to<unsigned __int128>();
    double result = std::ldexp(static_cast<double>(wide), static_cast<int>(std::clamp(-shift, -100000L, 100000L)));
    return numerator < 0 ? -result : result;
}

Rational best_rational_approximation(const Rational& value, std::int64_t max_denominator) {
    if (max_denominator < 1) throw ValueError("max_denominator should be at least 1");
    if (boost::multiprecision::denominator(value) <= max_denominator) return value;
    BigInteger n = boost::multiprecision::numerator(value);
    BigInteger d = boost::multiprecision::denominator(value);

    // Walk the continued fraction until the next convergent's denominator
    // would pass the bound, then pick the nearer of the last convergent and
    // the largest semiconvergent that still fits.
    BigInteger p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    const BigInteger original_denominator = d;
    while (true) {
        BigInteger a = n / d;
        if (n < 0 && a * d != n) a -= 1;  // floor division
        BigInteger q2 = q0 + a * q1;
        if (q2 > max_denominator) break;
        BigInteger p2 = p0 + a * p1;
        p0 = p1;
        q0 = q1;
        p1 = p2;
        q1 = q2;
        BigInteger next_d = n - a * d;
        n = d;
        d = next_d;
    }
    BigInteger k = (BigInteger(max_denominator) - q0) / q1;
    if (2 * d * (q0 + k * q1) <= original_denominator) return Rational(p1, q1);
    return Rational(p0 + k * p1, q0 + k * q1);
}

std::optional<Rational> read_rational(std::string_view text) {
    NumberScanner scanner(text);
    scanner.skip_white_space();
    bool negative = scanner.peek() == '-';
    if (negative || scanner.peek() == '+') scanner.take(scanner.peek());
    if (!is_digit(scanner.peek()) && !(scanner.peek() == '.' && is_digit(scanner.peek(1)))) return std::nullopt;

    auto whole = scanner.digit_run();
    if (!whole || whole->size() > MAX_NUMBER_DIGITS) return std::nullopt;
    BigInteger numerator = integer_of(*whole);
    BigInteger denominator = 1;

    std::size_t after_whole = scanner.position();
    scanner.skip_white_space();
    if (scanner.take('/')) {
        scanner.skip_white_space();
        auto digits = scanner.digit_run();
        if (!digits || digits->empty() || digits->size() > MAX_NUMBER_DIGITS) return std::nullopt;
        denominator = integer_of(*digits);
        if (denominator == 0) return std::nullopt;
    } else {
        scanner.rewind(after_whole);
        if (scanner.take('.')) {
            auto fraction = scanner.digit_run();
            if (!fraction || fraction->size() > MAX_NUMBER_DIGITS) return std::nullopt;
            if (!fraction->empty()) {
                BigInteger scale = power_of_ten(static_cast<int>(fraction->size()));
                numerator = numerator * scale + integer_of(*fraction);
                denominator *= scale;
            }
        }
        if (scanner.take('e') || scanner.take('E')) {
            bool negative_exponent = scanner.peek() == '-';
            if (negative_exponent || scanner.peek() == '+') scanner.take(scanner.peek());
            auto digits = scanner.digit_run();
            if (!digits || digits->empty()) return std::nullopt;
            std::size_t first_significant = digits->find_first_not_of('0');
            if (first_significant == std::string::npos) first_significant = digits->size();
            if (digits->size() - first_significant > 3) return std::nullopt;
            int exponent = digits->size() == first_significant ? 0 : std::stoi(digits->substr(first_significant));
            if (exponent > MAX_DECIMAL_EXPONENT) return std::nullopt;
            if (negative_exponent)
                denominator *= power_of_ten(exponent);
            else
                numerator *= power_of_ten(exponent);
        }
    }
    scanner.skip_white_space();
    if (!scanner.at_end()) return std::nullopt;
    if (negative) numerator = -numerator;
    Rational value = denominator == 1 ? Rational(numerator) : Rational(numerator, denominator);
    if (!is_readable(value)) return std::nullopt;
    return value;
}

bool is_readable(const Rational& value) {
    static const BigInteger value_limit = power_of_ten(MAX_VALUE_DIGITS);
    return abs(boost::multiprecision::numerator(value)) < value_limit &&
           boost::multiprecision::denominator(value) < value_limit;
}

std::string rational_text(const Rational& value) {
    const BigInteger& denominator = boost::multiprecision::denominator(value);
    std::string text = boost::multiprecision::numerator(value).str();
    if (denominator != 1) text += "/" + denominator.str();
    return text;
}

bool is_integer(const Rational& value) { return boost::multiprecision::denominator(value) == 1; }

std::optional<std::int64_t> whole_value(const Rational& value) {
    if (!is_integer(value)) return std::nullopt;
    const BigInteger& numerator = boost::multiprecision::numerator(value);
    if (numerator > std::numeric_limits<std::int64_t>::max() || numerator < std::numeric_limits<std::int64_t>::min())
        return std::nullopt;
    return numerator.convert_to<std::int64_t>();
}

}  // namespace calyra::units
