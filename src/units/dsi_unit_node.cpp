/*
 * Stores, prints, converts and compares single factors of a unit. Construction settles the
 * exponent as a fraction or as unreadable text, and the arithmetic reads it through
 * exponent_value, which throws for text; such a node can still be printed and hashed. Conversion
 * and prefix removal move scales into scale_factor, using the checked helpers for the products.
 */
#include "units/dsi_unit_node.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/diagnostics.h"
#include "calyra/errors.h"
#include "support/number_text.h"
#include "units/dsi_addresses.h"
#include "units/dsi_parser.h"
#include "units/scale_arithmetic.h"
#include "units/unit_mapping.h"

namespace calyra::units {

namespace {

std::string invalid_node_message() {
    return "Found invalid unit in valid node, this should not happen! Report this incident at: " +
           issue_tracker_url();
}

}  // namespace

std::string exponent_text(const Exponent& exponent) {
    if (const auto* text = std::get_if<std::string>(&exponent)) return *text;
    return rational_text(std::get<Rational>(exponent));
}

// Numbers pass through unrounded and empty text means 1. Under a limit of 1000, the text
// "0.333333" becomes 1/3. Unreadable text is returned unchanged after the notice.
Exponent ExponentInput::normalise() && {
    const auto* text = std::get_if<std::string>(&value_);
    if (!text) return std::move(value_);
    if (text->empty()) return Rational(1);
    if (auto number = read_rational(*text))
        return best_rational_approximation(*number, DsiParser::instance().max_denominator());
    // Built only for a channel that takes it: parsing defective units is common.
    if (!diagnostics::is_silenced())
        diagnostics::send(diagnostics::Category::Runtime, "Exponent «" + *text + "» is not a number!");
    return *text;
}

DsiUnitNode::DsiUnitNode(std::string prefix, std::string unit, ExponentInput exponent, bool valid,
                         double scale_factor)
    : prefix(std::move(prefix)),
      unit(std::move(unit)),
      exponent(std::move(exponent).normalise()),
      valid(valid),
      scale_factor(scale_factor) {}

// The reference points into this node, so assigning a new exponent invalidates it.
const Rational& DsiUnitNode::exponent_value() const {
    if (const auto* value = std::get_if<Rational>(&exponent)) return *value;
    throw TypeError("The exponent «" + std::get<std::string>(exponent) + "» is not a number");
}

std::string DsiUnitNode::str() const {
    std::string text;
    if (!prefix.empty()) text += "\\" + prefix;
    text += "\\" + unit;
    // An exponent of 1 is left out; a text exponent is always written.
    if (const auto* value = std::get_if<Rational>(&exponent); !value || *value != 1) {
        std::string power = exponent_text(exponent);
        // 1/2 is written as 1_2; a text exponent keeps its slashes.
        if (value) std::replace(power.begin(), power.end(), '/', '_');
        text += "\\tothe{" + power + "}";
    }
    return text;
}

std::string DsiUnitNode::to_latex() const {
    std::string latex;
    if (!prefix.empty()) {
        const std::string* prefix_latex = PREFIX_TO_LATEX_MAP.find(prefix);
        // Thrown for invalid nodes too, unlike the defects below, which are drawn in red.
        if (!prefix_latex) throw ValueError("Unknown prefix «" + prefix + "»");
        latex += *prefix_latex;
    }
    if (const std::string* unit_latex = DSI_UNIT_TO_LATEX_MAP.find(unit)) {
        latex += *unit_latex;
    } else {
        latex += "{\\color{red}\\mathrm{" + unit + "}}";
        if (valid) throw RuntimeError(invalid_node_message());
    }

    if (const auto* text = std::get_if<std::string>(&exponent)) {
        latex += "^{{\\color{red}\\mathrm{" + *text + "}}}";
        if (valid) throw RuntimeError(invalid_node_message());
    } else if (const Rational& value = std::get<Rational>(exponent); value != 1) {
        BigInteger numerator = value.numerator();
        BigInteger denominator = value.denominator();
        if (denominator != 1) {
            // The root encloses the prefix and unit written so far, with the numerator as a power
            // inside: metre to 2/3 becomes the cube root of metre squared.
            latex = (denominator == 2 ? "\\sqrt{" : "\\sqrt[" + denominator.str() + "]{") + latex;
            if (numerator != 1) latex += "^{" + numerator.str() + "}";
            latex += "}";
        } else {
            latex += "^{" + numerator.str() + "}";
        }
    }

    if (unit.empty()) {
        latex = "{\\color{red}" + latex + "}";
        if (valid) throw RuntimeError(invalid_node_message());
    }
    return latex;
}

// Only the first list entry's factor counts, so a list must not be empty. A factor of 60 with
// exponent 2 gives 3600.
double DsiUnitNode::conversion_factor() const {
    const ConversionList* conversion = UNIT_TO_BASE_TREE_MAP.find(unit);
    if (!conversion) return 1.0;
    return checked_power(conversion->front().factor, exponent_value());
}

PrefixPower DsiUnitNode::known_prefix_power() const {
    if (!PREFIX_TO_EXPONENTS_MAP.contains(prefix)) return {};
    return PrefixPower::of(prefix, exponent_value());
}

std::vector<DsiUnitNode> DsiUnitNode::to_base_units(bool /*complete*/) const {
    const Rational& power_of_node = exponent_value();
    // With scale factor 2, prefix kilo, exponent 2 and a list factor of 60, this is 2 × 1000000 ×
    // 3600 = 7.2e9.
    double factor = checked_product(checked_product(scale_factor, known_prefix_power().value()), conversion_factor());

    const ConversionList* conversion = UNIT_TO_BASE_TREE_MAP.find(unit);
    // The unit keeps its name but loses its prefix, whose scale is already in the factor.
    if (!conversion) return {DsiUnitNode("", unit, power_of_node, true, factor)};

    std::vector<DsiUnitNode> nodes;
    nodes.reserve(conversion->size());
    for (const auto& entry : *conversion) {
        // The first new node takes the whole factor and the others 1, so their product counts it
        // once. Exponents multiply: 2 times -1 gives -2.
        nodes.emplace_back("", entry.unit, checked_exponent(power_of_node * entry.exponent), true,
                           nodes.empty() ? factor : 1.0);
    }
    return nodes;
}

// For kilo here and mega in `other`, both squared, the result is (1000000 / 1000)² = 1000000. The
// scale factors of the nodes are not counted. Two equal text exponents pass the first test and
// then throw TypeError.
double DsiUnitNode::is_scaled(const DsiUnitNode& other) const {
    if (unit != other.unit || exponent != other.exponent) return std::numeric_limits<double>::quiet_NaN();
    PrefixPower ratio = PrefixPower::of(other.prefix, other.exponent_value());
    ratio /= PrefixPower::of(prefix, exponent_value());
    return ratio.value();
}

DsiUnitNode& DsiUnitNode::remove_prefix() {
    if (prefix.empty()) return *this;
    // The prefix is cleared only after the product succeeds, so an exception leaves the node
    // unchanged.
    scale_factor = checked_product(scale_factor, PrefixPower::of(prefix, exponent_value()).value());
    prefix.clear();
    return *this;
}

bool DsiUnitNode::operator==(const DsiUnitNode& other) const {
    return prefix == other.prefix && unit == other.unit && exponent == other.exponent &&
           scale_factor == other.scale_factor;
}

// Covers the same four fields as operator==; a field added to one belongs in the other. The
// semicolons keep neighbouring texts from running together.
std::size_t DsiUnitNode::hash() const {
    std::string key = prefix + ";" + unit + ";" + exponent_text(exponent) + ";" + shortest_number_text(scale_factor);
    return std::hash<std::string>{}(key);
}

}  // namespace calyra::units
