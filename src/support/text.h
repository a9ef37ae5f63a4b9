#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace calyra {

// The white space of XML and of command lines: space, tab, line feed, carriage return.
inline constexpr std::string_view ASCII_WHITE_SPACE = " \t\n\r";

// `text` without the characters of `white_space` at either end.
inline std::string_view trimmed(std::string_view text, std::string_view white_space = ASCII_WHITE_SPACE) {
    const auto first = text.find_first_not_of(white_space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(white_space) - first + 1);
}

// `text` with the ASCII letters A to Z in lower case; other bytes, UTF-8
// sequences included, stay as they are.
inline std::string lower_case(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lowered;
}

// The texts of `parts` in order with `separator` between each two.
template <typename Parts>
std::string joined(const Parts& parts, std::string_view separator) {
    std::string text;
    bool first = true;
    for (const auto& part : parts) {
        if (!first) text += separator;
        text += part;
        first = false;
    }
    return text;
}

}  // namespace calyra
