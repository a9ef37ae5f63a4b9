#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace calyra {

// An integer beyond 64 bits in a keyed tree. The tree has no number kind
// for it, and a double would lose digits, so it is held as its decimal
// digits ("-123...") in a binary value of a subtype of its own. The JSON
// reader makes such values for long integer numbers, the writer writes the
// digits as a number, and the schema conversions read and write them
// wherever an integer or a decimal may stand.
inline constexpr std::uint8_t json_big_integer_subtype = 'I';

// `digits`: an optional "-" and decimal digits without leading zeros.
inline nlohmann::ordered_json json_big_integer(std::string_view digits) {
    return nlohmann::ordered_json::binary(nlohmann::ordered_json::binary_t::container_type(digits.begin(), digits.end()),
                                          json_big_integer_subtype);
}

// The digits of a big integer value; absent for every other value.
inline std::optional<std::string> json_big_integer_digits(const nlohmann::ordered_json& value) {
    if (!value.is_binary()) return std::nullopt;
    const auto& binary = value.get_binary();
    if (!binary.has_subtype() || binary.subtype() != json_big_integer_subtype) return std::nullopt;
    return std::string(binary.begin(), binary.end());
}

}  // namespace calyra
