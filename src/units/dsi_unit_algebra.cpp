#include "units/dsi_unit_algebra.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "support/diagnostics.h"
#include "units/dsi_parser.h"
#include "units/unit_mapping.h"

namespace calyra::units {

namespace {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

double prefix_scale(const std::string& prefix) {
    if (const double* scale = PREFIX_TO_SCALE_MAP.find(prefix)) return *scale;
    throw ValueError("Unknown prefix «" + prefix + "»");
}

// The factor a node's prefix stands for, raised to the node's power: a kilo
// metre and a milli metre cancel, a kilo metre over a milli metre do not.
double prefix_power(const DsiUnitNode& node) {
    if (node.prefix.empty()) return 1.0;
    return std::pow(prefix_scale(node.prefix), to_double(node.exponent_value()));
}

bool has_zero_exponent(const DsiUnitNode& node) { return node.has_numeric_exponent() && node.exponent_value() == 0; }

bool has_negative_exponent(const DsiUnitNode& node) { return node.has_numeric_exponent() && node.exponent_value() < 0; }

bool tree_holds_unit(const DsiTree& tree, std::string_view unit) {
    return std::ranges::any_of(tree, [&](const DsiFraction& fraction) {
        return std::ranges::any_of(fraction, [&](const DsiUnitNode& node) { return node.unit == unit; });
    });
}

// A denominator node on the other side of the fraction bar.
DsiUnitNode inverted(const DsiUnitNode& node, std::string prefix) {
    return DsiUnitNode(std::move(prefix), node.unit, Rational(-node.exponent_value()), true, 1.0 / node.scale_factor);
}

// Merges every later node of a unit into its first occurrence.
void consolidate(DsiFraction& nodes) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        for (std::size_t j = i + 1; j < nodes.size();) {
            if (nodes[j].unit != nodes[i].unit) {
                ++j;
                continue;
            }
            if (prefix_power(nodes[i]) * prefix_power(nodes[j]) != 1.0)
                throw RuntimeError("Prefixes in base units are not allowed");
            nodes[i].prefix.clear();
            nodes[i].scale_factor *= nodes[j].scale_factor;
            nodes[i].exponent = Rational(nodes[i].exponent_value() + nodes[j].exponent_value());
            nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(j));
        }
    }
}

void sort_by_unit(DsiFraction& fraction) {
    std::ranges::stable_sort(fraction, {}, &DsiUnitNode::unit);
}

// The node left when everything cancels: bits and bytes keep their unit,
// since "one" would lose that the quantity was an amount of information.
DsiUnitNode cancelled_unit_node(const DsiTree& tree, double factor) {
    bool bytes = tree_holds_unit(tree, "byte");
    bool bits = tree_holds_unit(tree, "bit");
    if (bytes && bits)
        throw RuntimeError(
            "Can't have bytes and bits in the same unit this should have been consolidated already in the parser.");
    return DsiUnitNode("", bytes ? "byte" : bits ? "bit" : "one", 1, true, factor);
}

// The product of the prefix ratios of nodes at the same positions, NaN
// unless both trees have the same shape and every position the same unit
// and exponent.
double prefix_shortcut(const DsiUnit& unit, const DsiUnit& other) {
    if (unit.tree.size() != other.tree.size()) return NOT_A_NUMBER;
    double factor = 1.0;
    for (std::size_t f = 0; f < unit.tree.size(); ++f) {
        const DsiFraction& mine = unit.tree[f];
        const DsiFraction& theirs = other.tree[f];
        if (mine.size() != theirs.size()) return NOT_A_NUMBER;
        for (std::size_t n = 0; n < mine.size(); ++n) {
            double ratio = mine[n].is_scaled(theirs[n]);
            factor *= f == 0 ? ratio : 1.0 / ratio;
        }
    }
    return factor;
}

DsiUnit sorted_base_unit(const DsiUnit& unit, bool complete) {
    // Two conversion levels reach base units from every unit of the tables.
    DsiUnit base = to_base_unit_tree(to_base_unit_tree(unit, complete), complete);
    sort_tree(base);
    return base;
}

bool same_units_and_exponents(const DsiFraction& first, const DsiFraction& second) {
    return std::ranges::equal(first, second, [](const DsiUnitNode& a, const DsiUnitNode& b) {
        return a.unit == b.unit && a.exponent == b.exponent;
    });
}

void require_dsi_units(const DsiUnit& first, const DsiUnit& second) {
    if (first.non_dsi_unit || second.non_dsi_unit) throw RuntimeError("Can't do math with non-DSI units");
}

// A node factor raised to the power's exponent. Overflow is an error rather
// than an infinite factor that would poison every later result.
double raised_factor(double factor, double exponent) {
    double result = std::pow(factor, exponent);
    if (std::isinf(result) && std::isfinite(factor)) throw RuntimeError("Numerical result out of range");
    return result;
}

}  // namespace

DsiUnit to_base_unit_tree(const DsiUnit& unit, bool complete) {
    DsiTree tree;
    for (const auto& fraction : unit.tree) {
        DsiFraction base_fraction;
        for (const auto& node : fraction) {
            auto base_nodes = node.to_base_units(complete);
            base_fraction.insert(base_fraction.end(), base_nodes.begin(), base_nodes.end());
        }
        tree.push_back(std::move(base_fraction));
    }
    return reduce_fraction(DsiUnit::from_dsi_tree(unit.dsi_string, std::move(tree), unit.warnings));
}

DsiUnit reduce_fraction(const DsiUnit& unit) {
    if (unit.tree.size() > 2) throw RuntimeError("D-SI tree with more than two fractions cannot be reduced.");

    DsiFraction nodes = unit.tree.empty() ? DsiFraction{} : unit.tree[0];
    if (unit.tree.size() == 2)
        for (const auto& node : unit.tree[1]) nodes.push_back(inverted(node, node.prefix));
    consolidate(nodes);

    double factor = 1.0;
    for (const auto& node : nodes) factor *= node.scale_factor;
    sort_by_unit(nodes);
    std::erase_if(nodes, has_zero_exponent);

    if (nodes.empty()) nodes.push_back(cancelled_unit_node(unit.tree, factor));
    if (nodes.size() > 1)
        std::erase_if(nodes, [](const DsiUnitNode& node) { return node.unit == "one"; });
    else if (nodes[0].unit == "one")
        nodes[0].exponent = Rational(1);

    return DsiUnit::from_dsi_tree(unit.dsi_string, DsiTree{std::move(nodes)}, unit.warnings, false, factor);
}

DsiUnit& neg_exponents_to_per(DsiUnit& unit) {
    if (unit.tree.empty()) return unit;

    DsiFraction numerator = std::move(unit.tree[0]);
    unit.tree[0].clear();
    for (auto& node : numerator) {
        if (!has_negative_exponent(node)) {
            unit.tree[0].push_back(std::move(node));
            continue;
        }
        if (unit.tree.size() < 2) unit.tree.emplace_back();
        unit.tree[1].push_back(inverted(node, ""));
    }

    if (unit.tree.size() == 2) {
        DsiFraction stays_below;
        for (auto& node : unit.tree[1]) {
            if (has_negative_exponent(node))
                unit.tree[0].push_back(inverted(node, ""));
            else
                stays_below.push_back(std::move(node));
        }
        unit.tree[1] = std::move(stays_below);
        // An emptied denominator would print as a dangling "\per".
        if (unit.tree[1].empty()) unit.tree.pop_back();
    }

    if (unit.tree[0].empty()) unit.tree[0].emplace_back("", "one", 1);
    return unit;
}

void sort_tree(DsiUnit& unit) {
    for (auto& fraction : unit.tree) sort_by_unit(fraction);
}

ScaleComparison _calculate_scale_factor_and_common_unit(const DsiUnit& unit, const DsiUnit& other, bool complete) {
    DsiUnit sorted_unit = unit;
    DsiUnit sorted_other = other;
    sort_tree(sorted_unit);
    sort_tree(sorted_other);
    if (sorted_unit.tree == sorted_other.tree) return {1.0, unit};

    double shortcut = prefix_shortcut(sorted_unit, sorted_other);
    if (!std::isnan(shortcut)) return {shortcut, unit};

    DsiUnit base = sorted_base_unit(unit, complete);
    DsiUnit other_base = sorted_base_unit(other, complete);
    if (!same_units_and_exponents(base.tree[0], other_base.tree[0])) return {NOT_A_NUMBER, std::nullopt};

    double factor = other_base.scale_factor / base.scale_factor;
    base.scale_factor = 1.0;
    for (auto& node : base.tree[0]) node.scale_factor = 1.0;
    return {factor, std::move(base)};
}

double get_scale_factor(const DsiUnit& unit, const DsiUnit& other) {
    return _calculate_scale_factor_and_common_unit(unit, other, true).factor;
}

bool is_scalable(const DsiUnit& unit, const DsiUnit& other) {
    double factor = get_scale_factor(unit, other);
    return !std::isnan(factor) && factor != 0.0;
}

std::optional<DsiUnit> get_base_unit(const DsiUnit& unit, const DsiUnit& other) {
    auto common = _calculate_scale_factor_and_common_unit(unit, other, true).common_unit;
    if (!common) return std::nullopt;
    DsiUnit base = reduce_fraction(*common);
    base.tree[0][0].scale_factor = 1.0;
    return base;
}

void announce_deprecated_comparison() {
    diagnostics::send(diagnostics::Category::Deprecation,
                      "This function is deprecated. Please use one of the following functions instead: "
                      "get_scale_factor, is_scalable, get_base_unit");
}

ScaleComparison is_scalably_equal_to(const DsiUnit& unit, const DsiUnit& other, bool complete) {
    announce_deprecated_comparison();
    return _calculate_scale_factor_and_common_unit(unit, other, complete);
}

bool is_adimensional(const DsiUnit& unit) {
    DsiUnit base = to_base_unit_tree(unit);
    const DsiFraction& nodes = base.tree[0];
    if (nodes.size() != 1 || nodes[0].unit != "one") return false;
    if (base.scale_factor != 1.0)
        diagnostics::send(diagnostics::Category::General,
                          "The unit " + unit.str() + " is adimensional, but it has a scale factor different than 1.");
    return true;
}

Rational RealNumber::times(const Rational& value) const {
    if (const auto* whole = std::get_if<long long>(&value_)) return value * *whole;
    if (const auto* fraction = std::get_if<Rational>(&value_)) return value * *fraction;
    return exact_rational(to_double(value) * std::get<double>(value_));
}

double RealNumber::as_double() const {
    if (const auto* whole = std::get_if<long long>(&value_)) return static_cast<double>(*whole);
    if (const auto* fraction = std::get_if<Rational>(&value_)) return to_double(*fraction);
    return std::get<double>(value_);
}

DsiUnit pow(const DsiUnit& unit, const RealNumber& exponent) {
    if (unit.non_dsi_unit) throw RuntimeError("Can't do math with non-DSI units");
    auto max_denominator = DsiParser::instance().max_denominator;
    DsiTree tree = unit.tree;
    for (auto& fraction : tree) {
        for (auto& node : fraction) {
            node.remove_prefix();
            node.exponent = best_rational_approximation(exponent.times(node.exponent_value()), max_denominator);
            node.scale_factor = raised_factor(node.scale_factor, exponent.as_double());
        }
    }
    DsiUnit result = reduce_fraction(DsiUnit::from_dsi_tree("", std::move(tree), unit.warnings));
    if (unit.tree.size() == 2) neg_exponents_to_per(result);
    return result;
}

DsiUnit operator*(const DsiUnit& first, const DsiUnit& second) {
    require_dsi_units(first, second);
    bool more_than_two_fractions = first.tree.size() + second.tree.size() > 2;

    DsiTree tree = first.tree;
    for (std::size_t f = 0; f < second.tree.size(); ++f) {
        if (f >= 2) throw RuntimeError("D-SI tree with more than one fraction cannot be multiplied");
        if (f < tree.size())
            tree[f].insert(tree[f].end(), second.tree[f].begin(), second.tree[f].end());
        else
            tree.push_back(second.tree[f]);
    }
    for (auto& fraction : tree)
        for (auto& node : fraction) node.remove_prefix();

    DsiUnit result = reduce_fraction(DsiUnit::from_dsi_tree("", std::move(tree), first.warnings));
    if (more_than_two_fractions) neg_exponents_to_per(result);
    return result;
}

DsiUnit operator/(const DsiUnit& dividend, const DsiUnit& divisor) {
    require_dsi_units(dividend, divisor);
    DsiUnit result = dividend * pow(divisor, -1);
    if (DsiParser::instance().create_per_by_division) neg_exponents_to_per(result);
    return result;
}

}  // namespace calyra::units
