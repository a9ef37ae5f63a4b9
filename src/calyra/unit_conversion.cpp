/*
 * Turns a pair of unit texts into the factor and offset that carry a value from one to the other.
 * Both texts are parsed and the unit library supplies the scale between them; a side that is plain
 * degrees Celsius is first rewritten to kelvin and its shifted zero added as an offset.
 * UnitConversions keeps each result under its pair of texts.
 */
#include "calyra/unit_conversion.h"

#include <cmath>

#include "support/diagnostics.h"
#include "units/dsi_unit.h"
#include "units/dsi_unit_algebra.h"
#include "units/dsi_unit_node.h"

namespace calyra {

namespace {

constexpr double celsius_zero_in_kelvin = 273.15;

// A plain \degreecelsius: the one unit whose zero lies apart from its kelvin form.
bool is_plain_celsius(const units::DsiUnit& unit) {
    // Only the bare unit qualifies: with a prefix, another exponent or a second unit, the text
    // takes the pure scale path without an offset.
    return unit.tree.size() == 1 && unit.tree[0].size() == 1 && unit.tree[0][0].unit == "degreecelsius" &&
           unit.tree[0][0].prefix.empty() && units::exponent_text(unit.tree[0][0].exponent) == "1";
}

units::DsiUnit in_kelvin(units::DsiUnit unit) {
    for (auto& fraction : unit.tree)
        for (auto& node : fraction)
            if (node.unit == "degreecelsius") node.unit = "kelvin";
    return unit;
}

}  // namespace

std::optional<LinearConversion> unit_conversion(const std::string& from, const std::string& to) {
    if (from == to) return LinearConversion{};
    // The comparison is ours: unit warnings are not the reader's business here.
    diagnostics::Capture quiet;
    // Both units are parsed while the capture is alive, so it must be declared before them.
    units::DsiUnit source(from), target(to);
    if (!source.valid || !target.valid) return std::nullopt;
    const bool source_celsius = is_plain_celsius(source), target_celsius = is_plain_celsius(target);
    if (source_celsius || target_celsius) {
        // Through kelvin: x °C is x + 273.15 K.
        auto factor = units::exact_scale_factor(in_kelvin(source), in_kelvin(target));
        // The factor is inverted below, so zero or a non-finite value counts as no conversion.
        if (!factor || *factor == 0 || !std::isfinite(*factor)) return std::nullopt;
        LinearConversion conversion{1 / *factor, 0};
        // The offset is in target units, hence the multiplication: with factor 1000, 20 °C becomes
        // 20000 + 273150.
        if (source_celsius) conversion.offset += conversion.factor * celsius_zero_in_kelvin;
        if (target_celsius) conversion.offset -= celsius_zero_in_kelvin;
        return conversion;
    }
    auto factor = units::exact_scale_factor(source, target);
    if (!factor || *factor == 0 || !std::isfinite(*factor)) return std::nullopt;
    return LinearConversion{1 / *factor, 0};
}

const std::optional<LinearConversion>& UnitConversions::between(const std::string& from, const std::string& to) {
    // The line break keeps "a" + "bc" apart from "ab" + "c".
    std::string key = from + '\n' + to;
    auto found = known_.find(key);
    // An absent result is stored too, so a failing pair is not parsed again. References stay good
    // as the map grows, since rehashing does not move its elements.
    if (found == known_.end()) found = known_.emplace(std::move(key), unit_conversion(from, to)).first;
    return found->second;
}

}  // namespace calyra
