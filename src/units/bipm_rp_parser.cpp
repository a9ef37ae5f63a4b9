#include <algorithm>
#include <charconv>
#include <initializer_list>

#include "units/dsi_parser.h"
#include "units/unit_symbols.h"
#include "units/unit_mapping.h"
#include "units/warning_list.h"
#include "support/utf8.h"
#include "support/text.h"

namespace calyra::units {

namespace {

// Non-ASCII characters that may appear in a reference-point symbol.
constexpr std::string_view SYMBOL_CHARACTERS[] = {"\u00B5", "\u03A9", "\u2103", "\u00B0"};

std::size_t symbol_character_length(std::string_view text) {
    if (text.empty()) return 0;
    char c = text.front();
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return 1;
    for (std::string_view character : SYMBOL_CHARACTERS)
        if (text.substr(0, character.size()) == character) return character.size();
    return 0;
}

bool is_digit_run(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A component split into its symbols and its exponent text ("" for none),
// or nothing when it is not "symbols[sign]digits[_digits]".
std::optional<std::pair<std::string_view, std::string_view>> split_component(std::string_view component) {
    std::size_t length = 0;
    while (std::size_t step = symbol_character_length(component.substr(length))) length += step;
    if (length == 0) return std::nullopt;
    std::string_view exponent = component.substr(length);
    if (!exponent.empty()) {
        std::string_view digits = exponent;
        if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
        std::size_t bar = digits.find('_');
        if (!is_digit_run(digits.substr(0, bar))) return std::nullopt;
        if (bar != std::string_view::npos && !is_digit_run(digits.substr(bar + 1))) return std::nullopt;
    }
    return std::pair{component.substr(0, length), exponent};
}

// A whole number with optional sign; nothing when it does not fit 64 bits.
std::optional<std::int64_t> read_whole_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Prefix symbols in the order they are tried: longest first, table order
// among equally long ones, the empty symbol last.
const std::vector<std::pair<std::string, std::string>>& prefixes_by_length() {
    static const auto ordered = [] {
        std::vector<std::pair<std::string, std::string>> symbols;
        for (const auto& row : DSI_PREFIX_MAP) symbols.emplace_back(row.symbol, row.keyword);
        std::stable_sort(symbols.begin(), symbols.end(), [](const auto& a, const auto& b) {
            return utf8::character_count(a.first) > utf8::character_count(b.first);
        });
        return symbols;
    }();
    return ordered;
}

// The white space around a reference-point text: the ASCII kinds, vertical
// tab and form feed included.
constexpr std::string_view RP_WHITE_SPACE = " \t\n\v\f\r";

}  // namespace

std::optional<std::pair<std::string_view, std::string_view>> read_symbols(std::string_view symbols) {
    if (const std::string* unit = UTF_TO_UNIT_MAP.find(symbols))
        return std::pair{std::string_view(), std::string_view(*unit)};
    if (DSI_UNIT_TO_UTF_MAP.contains(symbols)) return std::pair{std::string_view(), symbols};
    for (const auto& [symbol, keyword] : prefixes_by_length()) {
        // Most prefixes differ in their first byte; comparing it first is cheaper.
        if (!symbol.empty() && !symbols.starts_with(symbol.front())) continue;
        if (!symbols.starts_with(symbol)) continue;
        if (const std::string* unit = UTF_TO_UNIT_MAP.find(symbols.substr(symbol.size())))
            return std::pair{std::string_view(keyword), std::string_view(*unit)};
    }
    return std::nullopt;
}

DsiParseResult DsiParser::_parse_bipm_rp(std::string_view rp_string) {
    // The whole text becomes one invalid node, so that the unit keeps what the user wrote.
    auto failure = [&](std::initializer_list<std::string_view> message) {
        WarningList warnings;
        warnings.add(message);
        DsiTree tree(1);
        tree[0].emplace_back("", std::string(rp_string), 1, false);
        return DsiParseResult{std::string(rp_string), std::move(tree), warnings.take(), true};
    };

    std::string_view trimmed = calyra::trimmed(rp_string, RP_WHITE_SPACE);
    DsiFraction nodes;
    nodes.reserve(static_cast<std::size_t>(std::count(trimmed.begin(), trimmed.end(), '.')) + 1);
    std::size_t start = 0;
    while (true) {
        std::size_t stop = trimmed.find('.', start);
        std::string_view component = trimmed.substr(start, stop - start);
        auto parts = split_component(component);
        if (!parts) return failure({"Invalid BIPM-RP component: «", component, "»"});
        auto [symbols, exponent_part] = *parts;

        Rational exponent = 1;
        if (!exponent_part.empty()) {
            std::size_t bar = exponent_part.find('_');
            auto numerator = read_whole_number(exponent_part.substr(0, bar));
            auto denominator = bar == std::string_view::npos ? std::optional<std::int64_t>(1)
                                                             : read_whole_number(exponent_part.substr(bar + 1));
            // Digit runs beyond 64 bits are no sensible exponent.
            if (!numerator || !denominator)
                return failure({"Invalid BIPM-RP component: «", component, "»"});
            if (*denominator == 0)
                return failure({"Invalid fraction format in exponent: «", exponent_part, "»"});
            exponent = *denominator == 1 ? Rational(*numerator) : Rational(*numerator, *denominator);
        }

        auto prefix_and_unit = read_symbols(symbols);
        if (!prefix_and_unit)
            return failure({"Unknown unit in BIPM-RP string: «", symbols, "»"});
        // As in a D-SI string: "mkg" is no unit, the milligram is "mg".
        if (prefix_and_unit->second == "kilogram" && !prefix_and_unit->first.empty())
            return failure({"The kilogram takes no prefix: prefixes are applied to the gram, so «", symbols,
                            "» is no unit!"});
        nodes.emplace_back(std::string(prefix_and_unit->first), std::string(prefix_and_unit->second),
                           std::move(exponent), true);

        if (stop == std::string_view::npos) break;
        start = stop + 1;
    }
    DsiTree tree;
    tree.push_back(std::move(nodes));
    return {std::string(rp_string), std::move(tree), {}, false};
}

}  // namespace calyra::units
