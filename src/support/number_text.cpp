/*
 * Lets the standard library find the fewest digits in scientific form, then moves the decimal
 * point when the exponent is moderate; the digits themselves are never recomputed.
 */
#include "support/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace calyra {

namespace {

// `exponent` is the power of ten of the first digit. With digits "15", -3 gives "0.0015", 1 gives
// "15.0" and 3 gives "1500.0"; "12345" with 2 gives "123.45".
std::string fixed_from_digits(const std::string& digits, int exponent) {
    if (exponent < 0) {
        std::string text = "0.";
        text.append(static_cast<std::size_t>(-exponent - 1), '0');
        return text + digits;
    }
    auto integer_length = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= integer_length)
        return digits + std::string(integer_length - digits.size(), '0') + ".0";
    return digits.substr(0, integer_length) + "." + digits.substr(integer_length);
}

}  // namespace

std::string shortest_number_text(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";

    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));

    auto e_pos = scientific.find('e');
    // atoi accepts the plus sign in "+02" but needs a terminated string, hence the copy.
    int exponent = std::atoi(std::string(scientific.substr(e_pos + 1)).c_str());
    if (exponent < -4 || exponent >= 16) return std::string(scientific);

    std::string_view mantissa = scientific.substr(0, e_pos);
    // The sign comes from the text, so negative zero comes out as "-0.0".
    bool negative = !mantissa.empty() && mantissa.front() == '-';
    if (negative) mantissa.remove_prefix(1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    std::string text = negative ? "-" : "";
    return text + fixed_from_digits(digits, exponent);
}

}  // namespace calyra
