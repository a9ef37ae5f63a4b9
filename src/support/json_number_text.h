#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace calyra {

// A number kept with the spelling it was written with ("0.30", "3.060E2"),
// where its trailing zeros state significant digits that a double would
// drop. Held, like a big integer, as its text in a binary value of a
// subtype of its own. Only readings asked to keep spellings make such
// values; the JSON writer writes the text as it is, and the schema
// conversions write it wherever a number may stand.
inline constexpr std::uint8_t json_number_text_subtype = 'N';

// `text` must follow JSON's number grammar (see is_json_number_text).
inline nlohmann::ordered_json json_number_text(std::string_view text) {
    return nlohmann::ordered_json::binary(nlohmann::ordered_json::binary_t::container_type(text.begin(), text.end()),
                                          json_number_text_subtype);
}

// The spelling of a kept number; absent for every other value.
inline std::optional<std::string> json_number_text_of(const nlohmann::ordered_json& value) {
    if (!value.is_binary()) return std::nullopt;
    const auto& binary = value.get_binary();
    if (!binary.has_subtype() || binary.subtype() != json_number_text_subtype) return std::nullopt;
    return std::string(binary.begin(), binary.end());
}

// Whether `text` is a number as JSON spells one: "-0.50", "3.060E2", but
// not "+1", ".5", "1.", "007" or "INF".
inline bool is_json_number_text(std::string_view text) {
    std::size_t at = 0;
    auto is_digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    auto digits = [&] {
        std::size_t start = at;
        while (is_digit(at)) ++at;
        return at > start;
    };
    if (at < text.size() && text[at] == '-') ++at;
    if (at < text.size() && text[at] == '0')
        ++at;
    else if (!digits())
        return false;
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (!digits()) return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (!digits()) return false;
    }
    return at == text.size();
}

}  // namespace calyra
