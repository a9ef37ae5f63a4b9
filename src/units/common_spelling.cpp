/*
 * Translates a typed unit into D-SI text in three passes: superscripts and multiplication dots
 * become ASCII, the text is cut at slashes and then at factor separators, and each factor is
 * turned into prefix, unit and exponent commands. Symbols are looked up in a small table first and
 * otherwise by read_symbols, which the reference-point parser uses too. One factor that fails
 * makes the whole result absent, so no partial unit gets out.
 */
#include "units/common_spelling.h"

#include <array>
#include <charconv>
#include <tuple>
#include <cstdint>
#include <utility>
#include <vector>

#include "units/unit_symbols.h"

namespace calyra::units {
namespace {

// Longer texts are no unit anyone types; they are not looked at.
constexpr std::size_t MAX_COMMON_LENGTH = 64;

constexpr std::array<std::pair<std::string_view, char>, 12> SUPERSCRIPTS{{
    {"\u2070", '0'}, {"\u00B9", '1'}, {"\u00B2", '2'}, {"\u00B3", '3'}, {"\u2074", '4'}, {"\u2075", '5'},
    {"\u2076", '6'}, {"\u2077", '7'}, {"\u2078", '8'}, {"\u2079", '9'}, {"\u207B", '-'}, {"\u207A", '+'},
}};

// Symbols people write that the symbol tables spell otherwise.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> OTHER_SPELLINGS{{
    {"\u00B0C", "degreecelsius"}, {"degC", "degreecelsius"}, {"deg", "degree"}, {"l", "litre"},
}};

// Superscript digits and signs as plain ones: "m⁻³" becomes "m-3".
std::string plain_superscripts(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [superscript, plain] : SUPERSCRIPTS)
            if (text.substr(i).starts_with(superscript)) {
                out += plain;
                // The entries differ in length: ¹, ² and ³ take two bytes, the others three.
                i += superscript.size();
                replaced = true;
                break;
            }
        // Copying byte by byte keeps other characters whole, as no superscript can begin inside
        // another UTF-8 character.
        if (!replaced) out += text[i++];
    }
    return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One factor such as "km", "s^2" or "m-3": its D-SI text, or absent.
std::optional<std::string> factor_text(std::string_view factor) {
    std::size_t exponent_start = factor.find('^');
    std::string_view symbols = factor.substr(0, exponent_start);
    std::string_view exponent = exponent_start == std::string_view::npos ? "" : factor.substr(exponent_start + 1);
    if (exponent_start == std::string_view::npos) {
        // Counting back from the end, "m-3" stops after "m" and leaves "-3" as the exponent. A
        // text with nothing before its digits stays whole as symbols.
        std::size_t digits = symbols.size();
        while (digits > 0 && is_digit(symbols[digits - 1])) --digits;
        if (digits > 0 && (symbols[digits - 1] == '-' || symbols[digits - 1] == '+')) --digits;
        if (digits < symbols.size() && digits > 0) {
            exponent = symbols.substr(digits);
            symbols = symbols.substr(0, digits);
        }
    }
    if (symbols.empty()) return std::nullopt;
    int power = 1;
    if (!exponent.empty()) {
        // from_chars reads a minus but refuses a plus.
        if (exponent.front() == '+') exponent.remove_prefix(1);
        auto [end, error] = std::from_chars(exponent.data(), exponent.data() + exponent.size(), power);
        // Refused are text after the number, a value that overflows int, and zero.
        if (error != std::errc() || end != exponent.data() + exponent.size() || power == 0) return std::nullopt;
    }
    std::string text;
    std::string_view prefix, unit;
    for (const auto& [written, keyword] : OTHER_SPELLINGS)
        if (symbols == written) unit = keyword;
    if (unit.empty()) {
        auto found = read_symbols(symbols);
        // The kilogram takes no prefix ("kkg" is no unit).
        if (!found || (found->second == "kilogram" && !found->first.empty())) return std::nullopt;
        std::tie(prefix, unit) = *found;
    }
    if (!prefix.empty()) text.append("\\").append(prefix);
    text.append("\\").append(unit);
    if (power != 1) text += "\\tothe{" + std::to_string(power) + "}";
    return text;
}

std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t stop = text.find_first_of(separators, start);
        parts.push_back(text.substr(start, stop - start));
        if (stop == std::string_view::npos) return parts;
        start = stop + 1;
    }
}

}  // namespace

std::optional<std::string> dsi_spelling(std::string_view common) {
    if (common.empty() || common.size() > MAX_COMMON_LENGTH || common.front() == '\\') return std::nullopt;
    // The pieces below are views into this string, and the last is recognised by address, so it
    // must not change once split.
    std::string plain = plain_superscripts(common);
    // The multiplication dot is one character of two bytes.
    for (std::size_t dot = plain.find("\u00B7"); dot != std::string::npos; dot = plain.find("\u00B7"))
        plain.replace(dot, 2, "*");
    std::string dsi;
    bool denominator = false;
    for (std::string_view part : split(plain, "/")) {
        for (std::string_view factor : split(part, "*. ")) {
            // An empty piece comes from a leading, doubled or trailing separator, so "m//s" and "m
            // * s" are refused.
            if (factor.empty()) return std::nullopt;
            auto text = factor_text(factor);
            if (!text) return std::nullopt;
            dsi += *text;
        }
        // Only the first slash writes \per, so in "a/b/c" both b and c stand in the denominator.
        // Without a slash the first piece ends where the text ends, and none is written.
        if (!denominator && part.data() + part.size() != plain.data() + plain.size()) dsi += "\\per";
        denominator = true;
    }
    return dsi;
}

}  // namespace calyra::units
