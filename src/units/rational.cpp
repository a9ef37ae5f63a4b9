/*
 * Exact fraction arithmetic, with conversion from and to text and double. A value is a pair of
 * 64-bit integers in lowest terms with a positive denominator, or a heap-allocated BigRational in
 * big_ when the pair cannot hold it. Sums, products, number reading and approximation try
 * overflow-checked 64-bit steps first and repeat the work in Boost's big numbers when a step does
 * not fit. from_big moves a result back to the 64-bit form whenever it fits, so a value has one
 * representation, which equality relies on. Text passes through scan_number, which checks syntax
 * and size, then small_value_of or big_value_of, and finally is_readable for big results.
 */
#include "units/rational.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "calyra/errors.h"
#include "support/utf8.h"

namespace calyra::units {

namespace {

// Unicode white space as number texts may carry it around their parts.
std::size_t white_space_length(std::string_view text, std::size_t pos) {
    std::size_t end = pos;
    const auto code = utf8::decode(text, end);
    // Text that does not decode counts as no white space; the 0 also ends the loop in
    // skip_white_space, so the scanner stops there and the text is refused later.
    if (!code) return 0;
    const char32_t c = *code;
    const bool space = c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F) || c == 0x85 || c == 0xA0 ||
                       c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
                       c == 0x205F || c == 0x3000;
    // The length is in bytes, not characters, because a space such as U+2003 takes several bytes
    // in UTF-8 and the scanner's position is a byte offset.
    return space ? end - pos : 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the text that moves only past what it accepts, so pos_ stays within the text. It
// holds a view, so the text must outlive it.
class NumberScanner {
public:
    explicit NumberScanner(std::string_view text) : text_(text) {}

    void skip_white_space() {
        while (std::size_t length = white_space_length(text_, pos_)) pos_ += length;
    }
    bool at_end() const { return pos_ == text_.size(); }
    // Past the end this gives '\0', which lets callers look ahead without a bounds check. For the
    // same reason take must not be asked for '\0': it would step beyond the end.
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
        // "1_000" gives "1000". A leading "_" is not consumed and yields an empty run, which
        // callers must handle: it is fine after "5." but not after "/" or "e".
        while (is_digit(peek()) || (peek() == '_' && !digits.empty() && is_digit(peek(1)))) {
            if (peek() != '_') digits += peek();
            ++pos_;
        }
        // The loop stops at a "_" only when no digit follows it, so "1_" and "1__0" fail here.
        if (peek() == '_' && !digits.empty()) return std::nullopt;
        return digits;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

BigInteger integer_of(const std::string& digits) {
    // Boost reads a leading zero as the mark of an octal number.
    std::size_t first_significant = digits.find_first_not_of('0');
    // Covers both an empty text, such as the whole part of ".5", and one of zeros only. Without it
    // substr would throw for the missing position.
    if (first_significant == std::string::npos) return 0;
    return BigInteger(digits.substr(first_significant));
}

// The exponent must not be negative; callers turn a negative decimal exponent into a factor of the
// denominator.
BigInteger power_of_ten(int exponent) { return boost::multiprecision::pow(BigInteger(10), exponent); }

// Powers of ten that fit 64 bits.
constexpr std::array<std::int64_t, 19> SMALL_POWERS_OF_TEN = [] {
    std::array<std::int64_t, 19> powers{};
    powers[0] = 1;
    // Entry i holds 10^i. 10^18 is the last power below 2^63, so a longer table would overflow
    // here and fail to compile.
    for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
    return powers;
}();

// Up to 18 digits always fit 64 bits.
std::optional<std::int64_t> small_integer_of(const std::string& digits) {
    // Leading zeros count too, so a long text with a small value takes the big path; from_big then
    // brings it back to the same 64-bit form.
    if (digits.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (char digit : digits) value = value * 10 + (digit - '0');
    return value;
}

// value × 10^exponent, when it fits 64 bits.
std::optional<std::int64_t> small_times_power_of_ten(std::int64_t value, std::size_t exponent) {
    // Zero stays zero at any exponent, so "0e30" needs no big numbers although 10^30 is not in the
    // table.
    if (value == 0) return 0;
    std::int64_t result = 0;
    if (exponent >= SMALL_POWERS_OF_TEN.size() ||
        __builtin_mul_overflow(value, SMALL_POWERS_OF_TEN[exponent], &result))
        return std::nullopt;
    return result;
}

// The parts of a number text: whole digits, then either a denominator or
// fraction digits with a decimal exponent.
struct NumberParts {
    // Kept apart from the digits because "-0.5" has the whole part "0", which could not carry the
    // sign.
    bool negative = false;
    std::string whole;
    // When set it is not zero, and fraction and exponent keep their defaults: a text has either a
    // "/" or decimal parts.
    std::optional<std::string> denominator;
    std::string fraction;
    int exponent = 0;
};

// Accepts an optional sign and then forms such as "3", "3 / 4", "5.", ".5" or "1.25e-3", with
// white space at both ends and around "/". Digit counts and the exponent are bounded here, before
// any big number is built from them, so a short text such as "1e999999999" cannot demand a huge
// power of ten.
std::optional<NumberParts> scan_number(std::string_view text) {
    NumberScanner scanner(text);
    NumberParts parts;
    scanner.skip_white_space();
    parts.negative = scanner.peek() == '-';
    if (parts.negative || scanner.peek() == '+') scanner.take(scanner.peek());
    // Demands at least one digit, before or right after the point. This refuses "", "-" and ".",
    // which the later steps would otherwise take for zero, since digit_run may return an empty
    // run.
    if (!is_digit(scanner.peek()) && !(scanner.peek() == '.' && is_digit(scanner.peek(1)))) return std::nullopt;

    auto whole = scanner.digit_run();
    if (!whole || whole->size() > MAX_NUMBER_DIGITS) return std::nullopt;
    parts.whole = std::move(*whole);

    std::size_t after_whole = scanner.position();
    scanner.skip_white_space();
    if (scanner.take('/')) {
        scanner.skip_white_space();
        auto digits = scanner.digit_run();
        if (!digits || digits->empty() || digits->size() > MAX_NUMBER_DIGITS) return std::nullopt;
        // A zero denominator makes the text unreadable here; further on the Rational constructor
        // would throw for it.
        if (digits->find_first_not_of('0') == std::string::npos) return std::nullopt;
        parts.denominator = std::move(*digits);
    } else {
        // White space is allowed before "/" but not before "." or an exponent. Going back to the
        // end of the whole digits makes "1 .5" fail at the final at_end check instead of reading
        // as 1.5.
        scanner.rewind(after_whole);
        if (scanner.take('.')) {
            auto fraction = scanner.digit_run();
            if (!fraction || fraction->size() > MAX_NUMBER_DIGITS) return std::nullopt;
            parts.fraction = std::move(*fraction);
        }
        if (scanner.take('e') || scanner.take('E')) {
            bool negative_exponent = scanner.peek() == '-';
            if (negative_exponent || scanner.peek() == '+') scanner.take(scanner.peek());
            auto digits = scanner.digit_run();
            if (!digits || digits->empty()) return std::nullopt;
            std::size_t first_significant = digits->find_first_not_of('0');
            if (first_significant == std::string::npos) first_significant = digits->size();
            // At most three significant digits remain, so std::stoi cannot overflow before the
            // range check. Leading zeros are free: "e0005" is exponent 5.
            if (digits->size() - first_significant > 3) return std::nullopt;
            int exponent = digits->size() == first_significant ? 0 : std::stoi(digits->substr(first_significant));
            if (exponent > MAX_DECIMAL_EXPONENT) return std::nullopt;
            parts.exponent = negative_exponent ? -exponent : exponent;
        }
    }
    scanner.skip_white_space();
    // Whatever is left over makes the text invalid, for example the exponent in "1/2e3", since a
    // fraction takes none.
    if (!scanner.at_end()) return std::nullopt;
    return parts;
}

// The value of the parts when every step fits 64 bits.
std::optional<Rational> small_value_of(const NumberParts& parts) {
    auto numerator = small_integer_of(parts.whole);
    if (!numerator) return std::nullopt;
    std::int64_t denominator = 1;
    if (parts.denominator) {
        auto digits = small_integer_of(*parts.denominator);
        if (!digits) return std::nullopt;
        denominator = *digits;
    } else {
        auto fraction = small_integer_of(parts.fraction);
        auto shifted = small_times_power_of_ten(*numerator, parts.fraction.size());
        // The fraction digits are appended to the whole digits. For "12.5e-1", 12 becomes 120,
        // then 125 over 10; the exponent below raises the denominator to 100, and the constructor
        // reduces 125/100 to 5/4.
        if (!fraction || !shifted || __builtin_add_overflow(*shifted, *fraction, &*numerator)) return std::nullopt;
        denominator = SMALL_POWERS_OF_TEN[parts.fraction.size()];
        std::size_t exponent = static_cast<std::size_t>(std::abs(parts.exponent));
        auto scaled = small_times_power_of_ten(parts.exponent >= 0 ? *numerator : denominator, exponent);
        if (!scaled) return std::nullopt;
        (parts.exponent >= 0 ? *numerator : denominator) = *scaled;
    }
    // The sign comes last, so that fraction digits add to a plain magnitude: "-1.5" is 15 over 10,
    // then negated. The numerator is not negative before this, so negating it cannot overflow.
    return Rational(parts.negative ? -*numerator : *numerator, denominator);
}

// The value of the parts in arbitrary precision.
Rational big_value_of(const NumberParts& parts) {
    // The same steps as small_value_of without its limits. The operands stay moderate because
    // scan_number has already bounded the digits and the exponent.
    BigInteger numerator = integer_of(parts.whole);
    BigInteger denominator = 1;
    if (parts.denominator) {
        denominator = integer_of(*parts.denominator);
    } else {
        if (!parts.fraction.empty()) {
            BigInteger scale = power_of_ten(static_cast<int>(parts.fraction.size()));
            numerator = numerator * scale + integer_of(parts.fraction);
            denominator *= scale;
        }
        if (parts.exponent < 0)
            denominator *= power_of_ten(-parts.exponent);
        else
            numerator *= power_of_ten(parts.exponent);
    }
    if (parts.negative) numerator = -numerator;
    return Rational(numerator, denominator);
}

// The closest fraction under the bound in 64-bit arithmetic; nothing when
// an intermediate value would overflow.
std::optional<Rational> small_best_approximation(std::int64_t n, std::int64_t d, std::int64_t max_denominator) {
    // Walk the continued fraction until the next convergent's denominator
    // would pass the bound, then pick the nearer of the last convergent and
    // the largest semiconvergent that still fits.
    std::int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    const std::int64_t original_denominator = d;
    // The value must be in lowest terms with a denominator above the bound. The convergent equal
    // to the value then fails the test below, so the loop ends before d becomes 0.
    while (true) {
        // C++ division truncates toward zero, so a negative n with a remainder needs one less:
        // -7/2 gives -3, corrected to -4. The remainder further down is adjusted to match, here
        // from -1 to 1.
        std::int64_t a = n / d - (n % d != 0 && n < 0 ? 1 : 0);  // floor division
        std::int64_t q2 = 0, p2 = 0;
        // From the second step on a and q1 are positive: an overflow means
        // a denominator far beyond the bound.
        if (__builtin_mul_overflow(a, q1, &q2) || __builtin_add_overflow(q2, q0, &q2) || q2 > max_denominator) break;
        // Only the numerator overflowed, so a valid answer may still exist; the caller repeats the
        // search in big numbers.
        if (__builtin_mul_overflow(a, p1, &p2) || __builtin_add_overflow(p2, p0, &p2)) return std::nullopt;
        p0 = p1;
        q0 = q1;
        p1 = p2;
        q1 = q2;
        std::int64_t next_d = n % d;
        if (next_d < 0) next_d += d;
        n = d;
        d = next_d;
    }
    // The first step always gives denominator 1, which a bound of at least 1 admits, so q1 is not
    // 0 here. k is the largest multiple that keeps q0 + k * q1 within the bound.
    std::int64_t k = (max_denominator - q0) / q1;
    std::int64_t semi_p = 0, semi_q = 0;
    if (__builtin_mul_overflow(k, p1, &semi_p) || __builtin_add_overflow(semi_p, p0, &semi_p) ||
        __builtin_mul_overflow(k, q1, &semi_q) || __builtin_add_overflow(semi_q, q0, &semi_q))
        return std::nullopt;
    // The value lies between the two candidates, which are 1/(q1 * semi_q) apart, and its distance
    // to p1/q1 is d/(q1 * original_denominator). The test asks whether that is at most half the
    // gap; a tie goes to p1/q1, the smaller denominator. For 157/50 and bound 10 the candidates
    // are 22/7 and 25/8, and 2 * 1 * 8 <= 50 picks 22/7. The product needs 128 bits.
    if (2 * static_cast<__int128>(d) * semi_q <= original_denominator) return Rational(p1, q1);
    return Rational(semi_p, semi_q);
}

// The same walk as small_best_approximation with the same precondition on the denominator. Both
// must choose alike, ties included, or the result would depend on which one ran.
Rational big_best_approximation(const BigRational& value, std::int64_t max_denominator) {
    BigInteger n = boost::multiprecision::numerator(value);
    BigInteger d = boost::multiprecision::denominator(value);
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

}  // namespace

Rational::Rational(std::int64_t numerator, std::int64_t denominator) {
    if (denominator == 0) throw std::overflow_error("Division by zero.");
    // SMALLEST has no 64-bit negation, and the steps below and operator- negate freely. The big
    // constructor can still end in the 64-bit form after reducing: SMALLEST/2 fits.
    if (numerator == SMALLEST || denominator == SMALLEST) {
        *this = Rational(BigInteger(numerator), BigInteger(denominator));
        return;
    }
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    // The gcd of 0 and the denominator is the denominator, so zero always becomes 0/1. The
    // comparison operators need this single form.
    std::int64_t divisor = std::gcd(numerator, denominator);
    numerator_ = numerator / divisor;
    denominator_ = denominator / divisor;
}

Rational::Rational(const BigInteger& numerator, const BigInteger& denominator) {
    if (denominator == 0) throw std::overflow_error("Division by zero.");
    // Boost's fractions take a positive denominator only.
    *this = denominator < 0 ? from_big(BigRational(-numerator, -denominator))
                            : from_big(BigRational(numerator, denominator));
}

// The one place that chooses the form of a big result. Everything that fits must leave in the
// 64-bit form, because operator== treats values of different forms as unequal.
Rational Rational::from_big(BigRational value) {
    const BigInteger& numerator = boost::multiprecision::numerator(value);
    const BigInteger& denominator = boost::multiprecision::denominator(value);
    Rational result;
    // SMALLEST itself is excluded, so a 64-bit numerator can be negated without overflow.
    // BigRational keeps its denominator positive, so that needs only an upper bound.
    if (numerator > SMALLEST && numerator <= INT64_MAX && denominator <= INT64_MAX) {
        result.numerator_ = numerator.convert_to<std::int64_t>();
        result.denominator_ = denominator.convert_to<std::int64_t>();
    } else {
        result.big_ = std::make_unique<BigRational>(std::move(value));
    }
    return result;
}

Rational::Rational(const Rational& other)
    : numerator_(other.numerator_),
      denominator_(other.denominator_),
      big_(other.big_ ? std::make_unique<BigRational>(*other.big_) : nullptr) {}

Rational& Rational::operator=(const Rational& other) {
    // The copy is complete before anything is moved in, so a failed allocation leaves this value
    // unchanged.
    if (this != &other) *this = Rational(other);
    return *this;
}

BigInteger Rational::numerator() const { return big_ ? boost::multiprecision::numerator(*big_) : numerator_; }

BigInteger Rational::denominator() const { return big_ ? boost::multiprecision::denominator(*big_) : denominator_; }

Rational Rational::operator-() const {
    if (big_) return from_big(-*big_);
    Rational result;
    result.numerator_ = -numerator_;
    result.denominator_ = denominator_;
    return result;
}

Rational operator+(const Rational& first, const Rational& second) {
    if (!first.big_ && !second.big_) {
        // Dividing by the common factor of the denominators keeps the products small: 1/6 + 1/4
        // has common 2 and gives (1 * 2 + 1 * 3) / (3 * 4) = 5/12. The constructor still reduces,
        // as 1/6 + 1/6 gives 2/6.
        std::int64_t common = std::gcd(first.denominator_, second.denominator_);
        std::int64_t first_part = 0, second_part = 0, numerator = 0, denominator = 0;
        if (!__builtin_mul_overflow(first.numerator_, second.denominator_ / common, &first_part) &&
            !__builtin_mul_overflow(second.numerator_, first.denominator_ / common, &second_part) &&
            !__builtin_add_overflow(first_part, second_part, &numerator) &&
            !__builtin_mul_overflow(first.denominator_ / common, second.denominator_, &denominator))
            return Rational(numerator, denominator);
    }
    return Rational::from_big(first.big() + second.big());
}

Rational operator*(const Rational& first, const Rational& second) {
    if (!first.big_ && !second.big_) {
        // Cancelling crosswise first keeps the products small and in lowest terms.
        std::int64_t first_common = std::gcd(first.numerator_, second.denominator_);
        // For 4/9 * 3/8 the common factors are 4 and 3, which leaves 1 * 1 over 3 * 2, or 1/6. The
        // denominators are positive, so neither factor is 0, even for a zero numerator.
        std::int64_t second_common = std::gcd(second.numerator_, first.denominator_);
        std::int64_t numerator = 0, denominator = 0;
        if (!__builtin_mul_overflow(first.numerator_ / first_common, second.numerator_ / second_common, &numerator) &&
            !__builtin_mul_overflow(first.denominator_ / second_common, second.denominator_ / first_common,
                                    &denominator))
            return Rational(numerator, denominator);
    }
    return Rational::from_big(first.big() * second.big());
}

bool operator==(const Rational& first, const Rational& second) {
    // A value has one form only, so the two forms never hold equal values.
    if (first.big_ || second.big_) return first.big_ && second.big_ && *first.big_ == *second.big_;
    return first.numerator_ == second.numerator_ && first.denominator_ == second.denominator_;
}

std::strong_ordering operator<=>(const Rational& first, const Rational& second) {
    // Cross-multiplying keeps the order because both denominators are positive, and 128 bits hold
    // a product of two 64-bit numbers.
    if (!first.big_ && !second.big_)
        return static_cast<__int128>(first.numerator_) * second.denominator_ <=>
               static_cast<__int128>(second.numerator_) * first.denominator_;
    BigRational a = first.big(), b = second.big();
    if (a < b) return std::strong_ordering::less;
    return a == b ? std::strong_ordering::equal : std::strong_ordering::greater;
}

Rational exact_rational(double value) {
    if (!std::isfinite(value)) throw ValueError("Cannot convert " + std::to_string(value) + " to an exact fraction.");
    int exponent = 0;
    double mantissa = std::frexp(value, &exponent);
    // A double has at most 53 significant bits, so scaling the mantissa by 2^53 gives a whole
    // number and the cast loses nothing. For 0.75 this is 3 * 2^51; dropping the 51 trailing zeros
    // leaves mantissa 3 and exponent -2, hence 3/4.
    auto integer_mantissa = static_cast<std::int64_t>(std::ldexp(mantissa, 53));
    exponent -= 53;
    if (integer_mantissa == 0) return 0;
    // An odd mantissa times a small power of two fits the 64-bit form.
    int trailing_zeros = std::countr_zero(static_cast<std::uint64_t>(integer_mantissa));
    integer_mantissa /= std::int64_t{1} << trailing_zeros;
    exponent += trailing_zeros;
    // The mantissa is below 2^53, so a shift of up to 9 stays below 2^62. The next line stops at
    // 62 because 2^62 is the largest power of two in a signed 64-bit integer.
    if (exponent >= 0 && exponent <= 9) return Rational(integer_mantissa * (std::int64_t{1} << exponent));
    if (exponent < 0 && exponent >= -62) return Rational(integer_mantissa, std::int64_t{1} << -exponent);

    BigInteger numerator = integer_mantissa;
    BigInteger denominator = 1;
    if (exponent >= 0)
        numerator <<= exponent;
    else
        denominator <<= -exponent;
    return Rational(numerator, denominator);
}

double to_double(const Rational& value) {
    constexpr std::int64_t exact_limit = std::int64_t{1} << 53;
    if (auto small = value.small()) {
        auto [numerator, denominator] = *small;
        // Integers up to 2^53 convert to double exactly, so the division is the only rounding.
        // Larger ones would be rounded before the division as well, so they take the long way
        // below.
        if (numerator <= exact_limit && numerator >= -exact_limit && denominator <= exact_limit)
            return static_cast<double>(numerator) / static_cast<double>(denominator);
    }
    BigInteger numerator = value.numerator();
    BigInteger denominator = value.denominator();
    if (numerator == 0) return 0.0;

    // Divide to a quotient of about 64 bits, keep a sticky bit for the
    // remainder, and scale back: one correct rounding of the true value.
    BigInteger magnitude = abs(numerator);
    // msb gives the index of the highest set bit, so this shift leaves a quotient of 64 or 65
    // bits, which is why it is converted through a 128-bit integer.
    long shift = 64 - (static_cast<long>(msb(magnitude)) - static_cast<long>(msb(denominator)));
    BigInteger quotient, remainder;
    if (shift >= 0)
        divide_qr(BigInteger(magnitude << shift), denominator, quotient, remainder);
    else
        divide_qr(magnitude, BigInteger(denominator << -shift), quotient, remainder);
    // The lowest bit lies well below the 53 that a double keeps, so setting it only tells the
    // conversion that the true value is slightly larger, which matters at an exact half.
    if (remainder != 0) quotient |= 1;
    auto wide = quotient.convert_to<unsigned __int128>();
    // The clamp keeps the exponent within int. Beyond these limits the result is infinite or zero
    // anyway.
    double result = std::ldexp(static_cast<double>(wide), static_cast<int>(std::clamp(-shift, -100000L, 100000L)));
    return numerator < 0 ? -result : result;
}

Rational best_rational_approximation(const Rational& value, std::int64_t max_denominator) {
    if (max_denominator < 1) throw ValueError("max_denominator should be at least 1");
    if (auto small = value.small()) {
        auto [numerator, denominator] = *small;
        // A value already within the bound is its own best approximation, and returning it here
        // meets the precondition of both searches.
        if (denominator <= max_denominator) return value;
        if (auto approximation = small_best_approximation(numerator, denominator, max_denominator))
            return *approximation;
    } else if (boost::multiprecision::denominator(value.big()) <= max_denominator) {
        return value;
    }
    return big_best_approximation(value.big(), max_denominator);
}

// Gives nothing both for a malformed text and for a value too large to accept, so callers cannot
// tell the two apart.
std::optional<Rational> read_rational(std::string_view text) {
    auto parts = scan_number(text);
    if (!parts) return std::nullopt;
    if (auto value = small_value_of(*parts)) return value;
    Rational value = big_value_of(*parts);
    if (!is_readable(value)) return std::nullopt;
    return value;
}

bool is_readable(const Rational& value) {
    if (value.small()) return true;
    // Built on the first call that gets here and then reused. The limit applies to numerator and
    // denominator separately, after reduction.
    static const BigInteger value_limit = power_of_ten(MAX_VALUE_DIGITS);
    return abs(value.numerator()) < value_limit && value.denominator() < value_limit;
}

std::string rational_text(const Rational& value) {
    if (auto small = value.small()) {
        auto [numerator, denominator] = *small;
        std::string text = std::to_string(numerator);
        if (denominator != 1) text += "/" + std::to_string(denominator);
        return text;
    }
    BigInteger denominator = value.denominator();
    std::string text = value.numerator().str();
    if (denominator != 1) text += "/" + denominator.str();
    return text;
}

std::optional<std::int64_t> whole_value(const Rational& value) {
    if (auto small = value.small()) {
        if (small->second != 1) return std::nullopt;
        return small->first;
    }
    if (!value.is_integer()) return std::nullopt;
    BigInteger numerator = value.numerator();
    // A big value can still fit here: from_big keeps the numerator SMALLEST out of the 64-bit form
    // although std::int64_t holds it.
    if (numerator > std::numeric_limits<std::int64_t>::max() || numerator < std::numeric_limits<std::int64_t>::min())
        return std::nullopt;
    return numerator.convert_to<std::int64_t>();
}

}  // namespace calyra::units
