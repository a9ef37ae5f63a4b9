/*
 * Turns unit texts into readable text and page markup. readable_unit has the library parse the
 * unit, rewrites quotients as negative powers and joins the nodes with middle dots;
 * UnitLabels::label wraps that in a span and keeps it by trimmed text. When readable_unit returns
 * nothing, label parses the text once more to tell a non-D-SI unit from a defective one.
 */
#include "render/unit_label.h"

#include "render/html_text.h"
#include "support/number_text.h"
#include "units/dsi_unit.h"
#include "units/dsi_unit_render.h"

namespace calyra::render {

namespace {

using units::DsiUnit;
using units::DsiUnitNode;

constexpr std::string_view DOT = "\xC2\xB7";             // U+00B7 middle dot
constexpr std::string_view DEGREE_CELSIUS = "\xE2\x84\x83";  // U+2103, written "°C" on pages

// One node in the library's UTF-8 rendering: prefix and unit symbols and the
// superscript exponent.
std::string node_text(const DsiUnitNode& node) {
    std::string text = units::to_utf8(DsiUnit::from_dsi_tree(node.str(), {{node}}));
    // The replacement does not contain the searched bytes, so searching on from the same position
    // ends. Its literal is split because "C" would otherwise be read as another hexadecimal digit.
    for (std::size_t at = text.find(DEGREE_CELSIUS); at != std::string::npos; at = text.find(DEGREE_CELSIUS, at))
        text.replace(at, DEGREE_CELSIUS.size(), "\xC2\xB0" "C");
    return text;
}

std::string fraction_text(const units::DsiFraction& fraction) {
    std::string text;
    for (const auto& node : fraction) {
        if (!text.empty()) text += DOT;
        text += node_text(node);
    }
    return text;
}

// "1000.0" as "1000": a factor in front of a unit is read as a number.
std::string factor_text(double factor) {
    std::string text = shortest_number_text(factor);
    if (text.ends_with(".0")) text.resize(text.size() - 2);
    return text;
}

}  // namespace

std::string readable_unit(std::string_view unit_text) { return readable_unit(DsiUnit{trimmed(unit_text)}); }

// Works on its own copy, so rewriting the tree leaves the caller's unit as it was.
std::string readable_unit(DsiUnit unit) {
    if (!unit.valid || unit.non_dsi_unit || unit.tree.empty()) return "";
    // A quotient of two fractions reads as one product with negative powers.
    units::_remove_per(unit);
    std::string text;
    for (const auto& fraction : unit.tree) {
        if (!text.empty()) text += "/";
        text += fraction_text(fraction);
    }
    // A factor of 1 is left out; 1000 in front of "m" gives "1000·m".
    if (unit.scale_factor != 1.0) text = factor_text(unit.scale_factor) + std::string(DOT) + text;
    return text;
}

// The returned reference stays good while this object lives: entries are not erased, and an
// unordered_map keeps its elements in place when it grows.
const std::string& UnitLabels::label(std::string_view unit_text) {
    const std::string key(trimmed(unit_text));
    if (auto found = labels_.find(key); found != labels_.end()) return found->second;

    std::string markup;
    // An empty unit gets an empty label, not the mark of a defective one.
    if (key.empty()) {
        markup = "";
    } else if (std::string readable = readable_unit(key); !readable.empty()) {
        markup = "<span class=\"unit\">" + escaped(readable) + "</span>";
    } else {
        DsiUnit unit{key};
        // The bar is tested for because substr(1) drops the first character.
        if (unit.non_dsi_unit && unit.valid && key.starts_with('|')) {
            markup = "<span class=\"unit nondsi\" title=\"not a D-SI unit\">" + escaped(key.substr(1)) + "</span>";
        } else {
            const std::string why = unit.warnings.empty() ? "not a D-SI unit" : unit.warnings.front();
            markup = "<span class=\"unit bad\" title=\"" + escaped(why) + "\">" + escaped(key) +
                     "<span class=\"mark\" aria-hidden=\"true\">\xE2\x9A\xA0</span></span>";
        }
    }
    return labels_.emplace(key, std::move(markup)).first->second;
}

}  // namespace calyra::render
