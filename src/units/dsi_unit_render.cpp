#include "units/dsi_unit_render.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "support/diagnostics.h"
#include "calyra/errors.h"
#include "support/number_text.h"
#include "units/dsi_addresses.h"
#include "units/unit_mapping.h"

namespace calyra::units {

namespace {

constexpr std::string_view WARNING_SIGN = "⚠";

std::string_view superscript_of(char character) {
    switch (character) {
        case '0': return "⁰";
        case '1': return "¹";
        case '2': return "²";
        case '3': return "³";
        case '4': return "⁴";
        case '5': return "⁵";
        case '6': return "⁶";
        case '7': return "⁷";
        case '8': return "⁸";
        case '9': return "⁹";
        case '-': return "⁻";
        case '.': return "˙";
        case '/': return "ᐟ";
        case '+': return "⁺";
        default: return {};
    }
}

std::string flagged(const std::string& text) { return std::string(WARNING_SIGN) + text + std::string(WARNING_SIGN); }

std::string node_utf8(const DsiUnitNode& node) {
    std::string text;
    if (!node.prefix.empty()) {
        const std::string* symbol = PREFIX_TO_UTF_MAP.find(node.prefix);
        text += symbol ? *symbol : flagged(node.prefix);
    }
    const std::string* symbol = DSI_UNIT_TO_UTF_MAP.find(node.unit);
    text += symbol ? *symbol : flagged(node.unit);
    const auto* value = std::get_if<Rational>(&node.exponent);
    if (!value || (*value != 0 && *value != 1)) text += exponent_to_utf8(exponent_text(node.exponent));
    return text;
}

std::string non_dsi_text(const DsiUnit& unit) {
    return unit.dsi_string.starts_with('|') ? unit.dsi_string : "|" + unit.dsi_string;
}

std::string scale_text_before(const DsiUnit& unit, std::string_view joiner) {
    if (unit.scale_factor == 1.0) return "";
    return shortest_number_text(unit.scale_factor) + std::string(joiner);
}

std::string fraction_latex(const DsiFraction& fraction) {
    std::string text;
    for (const auto& node : fraction) text += node.to_latex();
    return text;
}

std::string tree_latex(const DsiTree& tree) {
    if (tree.size() == 2) return "\\frac{" + fraction_latex(tree[0]) + "}{" + fraction_latex(tree[1]) + "}";
    std::string text = fraction_latex(tree[0]);
    for (std::size_t i = 1; i < tree.size(); ++i) text += "{\\color{red}/}" + fraction_latex(tree[i]);
    return text;
}

// The unit's scale factor becomes the prefix of its first node. That node
// must carry neither a prefix nor an exponent other than 1, since a prefix
// scales the node's power: 1000 m² written "km2" would be a million m². A
// unit without nodes has nothing to write the prefix on and stays "".
void fold_scale_factor_into_prefix(DsiUnit& unit) {
    if (unit.scale_factor == 1.0) return;
    const std::string* prefix = SCALE_TO_PREFIX_MAP.find(unit.scale_factor);
    bool has_nodes = !unit.tree.empty() && !unit.tree[0].empty();
    DsiUnitNode* first = has_nodes ? &unit.tree[0][0] : nullptr;
    bool expressible = prefix && (!first || (first->prefix.empty() && first->has_numeric_exponent() &&
                                             first->exponent_value() == 1));
    if (!expressible)
        throw NotImplementedError("Unsupported scale factor for SI RP: " + shortest_number_text(unit.scale_factor));
    if (first) first->prefix = *prefix;
}

// "2", "-1", or "1_2" for a fraction, which the reference-point syntax
// lacks; the "_" notation is only proposed, so its use is announced.
std::string sirp_exponent(const Rational& exponent, bool announce) {
    if (is_integer(exponent)) return rational_text(exponent);
    if (announce)
        diagnostics::send(diagnostics::Category::General,
                          "Using suggested integer fraction representation with '_' as seperator from Issue: " +
                              std::string(FRACTION_NOTATION_ISSUE_URL));
    return exponent.numerator().str() + "_" + exponent.denominator().str();
}

std::string compact_token_name(const DsiUnitNode& node) {
    std::string name;
    if (!node.prefix.empty()) {
        const std::string* symbol = PREFIX_TO_UTF_MAP.find(node.prefix);
        if (!symbol) throw ValueError("Unknown prefix «" + node.prefix + "»");
        name += *symbol;
    }
    if (const std::string* symbol = DSI_UNIT_TO_UTF_MAP.find(node.unit)) name += *symbol;
    return name;
}

// Full prefix and unit names. A unit keyword names itself: going through its
// symbol would turn the bel into the byte, which shares the symbol "B".
std::string pid_token_name(const DsiUnitNode& node) {
    const std::string* prefix_symbol = PREFIX_TO_UTF_MAP.find(node.prefix);
    const std::string* prefix_name = UTF_TO_PREFIX_MAP.find(prefix_symbol ? *prefix_symbol : std::string());
    std::string name = prefix_name ? *prefix_name : "";

    std::string unit_name = node.unit;
    if (!DSI_UNIT_TO_UTF_MAP.contains(node.unit))
        if (const std::string* keyword = UTF_TO_UNIT_MAP.find(node.unit)) unit_name = *keyword;
    if (unit_name == "degreecelsius") unit_name = "degreeCelsius";
    return name + unit_name;
}

// The reference-point text without the PID base address.
std::string sirp_text(const DsiUnit& unit, bool pid, bool announce) {
    DsiUnit copy = unit;
    _remove_per(copy);
    fold_scale_factor_into_prefix(copy);

    std::string text;
    if (copy.tree.empty()) return text;
    const DsiFraction& nodes = copy.tree[0];
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Rational& exponent = nodes[i].exponent_value();
        std::string exponent_part = sirp_exponent(exponent, announce);
        if (i > 0) text += ".";
        text += pid ? pid_token_name(nodes[i]) : compact_token_name(nodes[i]);
        if (exponent != 1) text += exponent_part;
    }
    return text;
}

// What tells a unit apart when it has no reference-point text (a factor that
// no prefix expresses, a text exponent, an unknown prefix): its factor and
// its nodes, the denominators folded up.
std::string identity_without_sirp(const DsiUnit& unit) {
    std::string text = shortest_number_text(unit.scale_factor) + "*";
    for (std::size_t f = 0; f < unit.tree.size(); ++f) {
        for (const auto& node : unit.tree[f]) {
            std::string exponent = exponent_text(node.exponent);
            if (f > 0)
                exponent = node.has_numeric_exponent() ? rational_text(-node.exponent_value()) : "-(" + exponent + ")";
            text += node.prefix + ";" + node.unit + ";" + exponent + ";";
        }
    }
    return text;
}

// The full-name reference-point text of the unit when it has one (first
// true), else its identity without one (first false).
std::pair<bool, std::string> identity(const DsiUnit& unit) {
    try {
        (void)sirp_text(unit, false, false);  // the hash rests on the compact text
        return {true, sirp_text(unit, true, false)};
    } catch (const std::exception&) {
        return {false, identity_without_sirp(unit)};
    }
}

}  // namespace

std::string exponent_to_utf8(std::string_view exponent_text) {
    std::string text;
    for (char character : exponent_text) {
        std::string_view superscript = superscript_of(character);
        if (superscript.empty())
            text += character;
        else
            text += superscript;
    }
    return text;
}

std::string to_utf8(const DsiUnit& unit) {
    if (unit.non_dsi_unit) return non_dsi_text(unit);
    std::string text;
    for (std::size_t i = 0; i < unit.tree.size(); ++i) {
        if (i > 0) text += "/";
        for (const auto& node : unit.tree[i]) text += node_utf8(node);
    }
    // Symbols such as "a.u. time" lose their blank, so that the text stays one word.
    std::erase(text, ' ');
    return scale_text_before(unit, "*") + text;
}

std::string to_latex(const DsiUnit& unit, std::string_view wrapper, std::string_view prefix, std::string_view suffix) {
    std::string inner;
    if (unit.tree.empty()) {
        if (prefix.empty() && suffix.empty()) return "";
    } else if (unit.non_dsi_unit) {
        std::string_view text = unit.dsi_string;
        if (text.starts_with('|')) text.remove_prefix(1);
        inner = "\\textpipe\\mathrm{" + std::string(text) + "}";
    } else {
        inner = scale_text_before(unit, "\\cdot") + tree_latex(unit.tree);
    }
    std::string result(wrapper);
    result += prefix;
    result += inner;
    result += suffix;
    result += wrapper;
    return result;
}

void _remove_per(DsiUnit& unit) {
    // Every fraction after the first divides: "m/s/K" is m·s⁻¹·K⁻¹.
    while (unit.tree.size() > 1) {
        for (auto& node : unit.tree[1]) {
            node.exponent = Rational(-node.exponent_value());
            unit.tree[0].push_back(std::move(node));
        }
        unit.tree.erase(unit.tree.begin() + 1);
    }
}

std::string to_sirp(const DsiUnit& unit, bool pid) {
    std::string text = sirp_text(unit, pid, true);
    if (pid) return std::string(SI_UNIT_PID_BASE_URL) + text;
    if (!unit._hash_value) unit._hash_value = std::hash<std::string>{}(text);
    return text;
}

std::optional<std::string> to_pid(const DsiUnit& unit) {
    if (!unit.valid || unit.non_dsi_unit) return std::nullopt;
    DsiUnit canonical = unit;
    _remove_per(canonical);
    if (!canonical.tree.empty()) {
        DsiFraction merged;
        for (auto& node : canonical.tree[0]) {
            auto same = std::ranges::find_if(merged, [&](const DsiUnitNode& kept) {
                return kept.unit == node.unit && kept.prefix == node.prefix;
            });
            if (same == merged.end())
                merged.push_back(std::move(node));
            else
                same->exponent = same->exponent_value() + node.exponent_value();
        }
        std::erase_if(merged, [](const DsiUnitNode& node) { return node.exponent_value() == 0; });
        if (merged.empty()) merged.emplace_back("", "one", 1);
        std::ranges::stable_sort(merged, [](const DsiUnitNode& a, const DsiUnitNode& b) {
            return std::tie(a.unit, a.prefix) < std::tie(b.unit, b.prefix);
        });
        canonical.tree[0] = std::move(merged);
    }
    return std::string(SI_UNIT_PID_BASE_URL) + sirp_text(canonical, true, false);
}

std::size_t hash_value(const DsiUnit& unit) {
    if (!unit._hash_value) {
        try {
            to_sirp(unit);
        } catch (const std::exception&) {
            unit._hash_value = std::hash<std::string>{}(identity_without_sirp(unit));
        }
    }
    return *unit._hash_value;
}

bool operator==(const DsiUnit& first, const DsiUnit& second) {
    if (first.non_dsi_unit || second.non_dsi_unit)
        return first.non_dsi_unit == second.non_dsi_unit && first.tree == second.tree;
    if (hash_value(first) != hash_value(second)) return false;
    // Equal hashes may still come from different units: colliding texts, or
    // units without a symbol, which the compact text leaves out. The full
    // names tell them apart.
    return identity(first) == identity(second);
}

std::string repr(const DsiUnit& unit) {
    std::string text = to_utf8(unit);
    if (!unit.valid) text += "INVALID";
    if (!unit.warnings.empty()) text += " " + std::to_string(unit.warnings.size()) + " WARNINGS";
    return text;
}

}  // namespace calyra::units
