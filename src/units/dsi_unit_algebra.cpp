#include "units/dsi_unit_algebra.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <utility>

#include <boost/container/small_vector.hpp>

#include "support/diagnostics.h"
#include "support/number_text.h"
#include "units/dsi_parser.h"
#include "units/scale_arithmetic.h"
#include "units/unit_mapping.h"

namespace calyra::units {

namespace {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

constexpr const char* BYTES_AND_BITS =
    "Can't have bytes and bits in the same unit this should have been consolidated already in the parser.";

bool has_zero_exponent(const DsiUnitNode& node) { return node.has_numeric_exponent() && node.exponent_value() == 0; }

bool has_negative_exponent(const DsiUnitNode& node) { return node.has_numeric_exponent() && node.exponent_value() < 0; }

bool tree_holds_unit(const DsiTree& tree, std::string_view unit) {
    return std::ranges::any_of(tree, [&](const DsiFraction& fraction) {
        return std::ranges::any_of(fraction, [&](const DsiUnitNode& node) { return node.unit == unit; });
    });
}

// A denominator node on the other side of the fraction bar.
DsiUnitNode inverted(const DsiUnitNode& node, std::string prefix) {
    return DsiUnitNode(std::move(prefix), node.unit, Rational(-node.exponent_value()), true,
                       checked_quotient(1.0, node.scale_factor));
}

// Adds `node` to `nodes`, merged into the first node of the same unit if
// there is one. Two prefixes of one unit must cancel exactly (a kilo metre
// and a milli metre do, a kilo metre over a milli metre do not).
void merge_into(DsiFraction& nodes, DsiUnitNode node) {
    auto same_unit = std::ranges::find(nodes, node.unit, &DsiUnitNode::unit);
    if (same_unit == nodes.end()) {
        nodes.push_back(std::move(node));
        return;
    }
    DsiUnitNode& first = *same_unit;
    PrefixPower prefixes = PrefixPower::of(first.prefix, first.exponent_value());
    prefixes *= PrefixPower::of(node.prefix, node.exponent_value());
    if (!prefixes.is_one()) throw RuntimeError("Prefixes in base units are not allowed");
    first.prefix.clear();
    first.scale_factor = checked_product(first.scale_factor, node.scale_factor);
    first.exponent = checked_exponent(first.exponent_value() + node.exponent_value());
}

// Sorts by unit name, stably. Units have a handful of nodes, which an
// insertion sort orders without the buffer std::stable_sort allocates; long
// trees take the library's sort, so that time stays n log n.
template <typename Range, typename Projection>
void stable_sort_by_unit(Range& range, Projection unit_of) {
    constexpr std::size_t SHORT_RANGE = 16;
    if (std::size(range) > SHORT_RANGE) {
        std::ranges::stable_sort(range, {}, unit_of);
        return;
    }
    auto first = std::begin(range);
    for (auto next = first; next != std::end(range); ++next)
        for (auto i = next; i != first && std::invoke(unit_of, *i) < std::invoke(unit_of, *(i - 1)); --i)
            std::ranges::iter_swap(i, i - 1);
}

void sort_by_unit(DsiFraction& fraction) { stable_sort_by_unit(fraction, &DsiUnitNode::unit); }

// The node left when everything cancels: bits and bytes keep their unit,
// since "one" would lose that the quantity was an amount of information.
DsiUnitNode cancelled_unit_node(const DsiTree& tree, double factor) {
    bool bytes = tree_holds_unit(tree, "byte");
    bool bits = tree_holds_unit(tree, "bit");
    if (bytes && bits) throw RuntimeError(BYTES_AND_BITS);
    return DsiUnitNode("", bytes ? "byte" : bits ? "bit" : "one", 1, true, factor);
}

// The reduction of `tree` to one fraction. The node factors are merged as
// records of where the factors came from; the unit's factor is `factor`.
DsiUnit reduce_tree(std::string dsi_string, const DsiTree& tree, std::vector<std::string> warnings, double factor) {
    if (tree.size() > 2) throw RuntimeError("D-SI tree with more than two fractions cannot be reduced.");

    DsiFraction nodes;
    if (!tree.empty())
        for (const auto& node : tree[0]) merge_into(nodes, node);
    if (tree.size() == 2)
        for (const auto& node : tree[1]) merge_into(nodes, inverted(node, node.prefix));

    sort_by_unit(nodes);
    std::erase_if(nodes, has_zero_exponent);

    if (nodes.empty()) nodes.push_back(cancelled_unit_node(tree, factor));
    if (nodes.size() > 1)
        std::erase_if(nodes, [](const DsiUnitNode& node) { return node.unit == "one"; });
    else if (nodes[0].unit == "one")
        nodes[0].exponent = Rational(1);

    DsiTree reduced;
    reduced.push_back(std::move(nodes));
    return DsiUnit::from_dsi_tree(std::move(dsi_string), std::move(reduced), std::move(warnings), false, factor);
}

// What a unit built from `tree` without a text is called: the tree's D-SI text.
std::string text_of(const DsiTree& tree) { return DsiParser::dsi_str_from_nodes(tree); }

// The nodes of each fraction in unit-name order (stable), without copying
// them; units of a numerator and a denominator of a few nodes each fit inline.
using SortedNodes = boost::container::small_vector<boost::container::small_vector<const DsiUnitNode*, 8>, 2>;

SortedNodes sorted_nodes(const DsiUnit& unit) {
    SortedNodes sorted(unit.tree.size());
    for (std::size_t f = 0; f < unit.tree.size(); ++f) {
        sorted[f].reserve(unit.tree[f].size());
        for (const auto& node : unit.tree[f]) sorted[f].push_back(&node);
        stable_sort_by_unit(sorted[f], [](const DsiUnitNode* node) -> const std::string& { return node->unit; });
    }
    return sorted;
}

bool same_nodes(const SortedNodes& first, const SortedNodes& second) {
    return std::ranges::equal(first, second, [](const auto& a, const auto& b) {
        return std::ranges::equal(a, b, [](const DsiUnitNode* x, const DsiUnitNode* y) { return *x == *y; });
    });
}

// The product of the prefix ratios of the nodes at the same positions, the
// second fraction inverted; nothing unless both trees have the same shape
// and every position the same unit and exponent.
std::optional<double> prefix_shortcut(const SortedNodes& mine, const SortedNodes& theirs) {
    if (mine.size() != theirs.size()) return std::nullopt;
    PrefixPower ratio;
    for (std::size_t f = 0; f < mine.size(); ++f) {
        if (mine[f].size() != theirs[f].size()) return std::nullopt;
        for (std::size_t n = 0; n < mine[f].size(); ++n) {
            const DsiUnitNode& a = *mine[f][n];
            const DsiUnitNode& b = *theirs[f][n];
            if (a.unit != b.unit || a.exponent != b.exponent) return std::nullopt;
            PrefixPower node_ratio = PrefixPower::of(b.prefix, b.exponent_value());
            node_ratio /= PrefixPower::of(a.prefix, a.exponent_value());
            if (f == 0)
                ratio *= node_ratio;
            else
                ratio /= node_ratio;
        }
    }
    return ratio.value();
}

// A unit in base units as two levels of to_base_unit_tree give it, sorted,
// without building the units: each base unit once with its exponent, and
// the factor. Comparing units needs no more. Whole exponents only, which
// is what units nearly always have; anything else takes the units' path.
struct BaseTerm {
    std::string_view unit;
    std::int64_t exponent;
};

// A base unit of a handful of terms fits inline.
using BaseTerms = boost::container::small_vector<BaseTerm, 8>;

struct BaseForm {
    BaseTerms terms;
    double factor = 1.0;
};

// Whole exponents up to this size cannot overflow in the conversions.
constexpr std::int64_t WHOLE_EXPONENT_LIMIT = std::int64_t{1} << 40;

std::optional<std::int64_t> whole_exponent(const DsiUnitNode& node) {
    if (!node.has_numeric_exponent()) return std::nullopt;
    auto whole = whole_value(node.exponent_value());
    if (!whole || *whole > WHOLE_EXPONENT_LIMIT || *whole < -WHOLE_EXPONENT_LIMIT) return std::nullopt;
    return whole;
}

// The node's prefix scale to its whole exponent; a prefix missing from the
// tables counts as none, as in the conversion to base units.
PrefixPower whole_prefix_power(const DsiUnitNode& node, std::int64_t exponent) {
    if (node.prefix.empty() || !PREFIX_TO_EXPONENTS_MAP.contains(node.prefix)) return {};
    return PrefixPower::of(node.prefix, exponent);
}

// Adds the terms of one unit to the power `exponent` in the units of its
// conversion list (itself without one), each unit merged into its first
// occurrence; false when an exponent leaves the whole-number range.
bool add_expansion(BaseTerms& terms, std::string_view unit, const ConversionList* conversion, std::int64_t exponent) {
    auto add = [&](std::string_view term_unit, std::int64_t term_exponent) {
        auto same_unit = std::ranges::find(terms, term_unit, &BaseTerm::unit);
        if (same_unit == terms.end()) {
            terms.push_back({term_unit, term_exponent});
            return true;
        }
        return !__builtin_add_overflow(same_unit->exponent, term_exponent, &same_unit->exponent);
    };
    if (!conversion) return add(unit, exponent);
    for (const auto& entry : *conversion)
        if (!add(entry.unit, exponent * entry.exponent)) return false;
    return true;
}

// What one of a unit with `conversion` (none for a base unit) to the power
// `exponent` is in the units of that list.
double conversion_factor(const ConversionList* conversion, std::int64_t exponent) {
    return conversion ? checked_power(conversion->front().factor, static_cast<double>(exponent)) : 1.0;
}

// The rules of reduce_tree after merging: sorted, zero exponents dropped,
// "one" only when nothing else is left.
void finish_terms(BaseTerms& terms) {
    bool bytes = std::ranges::find(terms, "byte", &BaseTerm::unit) != terms.end();
    bool bits = std::ranges::find(terms, "bit", &BaseTerm::unit) != terms.end();
    stable_sort_by_unit(terms, &BaseTerm::unit);
    terms.erase(std::remove_if(terms.begin(), terms.end(), [](const BaseTerm& term) { return term.exponent == 0; }),
                terms.end());
    if (terms.empty()) {
        if (bytes && bits) throw RuntimeError(BYTES_AND_BITS);
        terms.push_back({bytes ? "byte" : bits ? "bit" : "one", 1});
    }
    if (terms.size() > 1)
        terms.erase(std::remove_if(terms.begin(), terms.end(), [](const BaseTerm& term) { return term.unit == "one"; }),
                    terms.end());
    else if (terms[0].unit == "one")
        terms[0].exponent = 1;
}

// Follows to_base_unit_tree twice, step for step, so that the factor is the
// same double; nothing when an exponent is not a whole number of 64 bits.
std::optional<BaseForm> whole_base_form(const DsiUnit& unit) {
    if (unit.tree.size() > 2) return std::nullopt;
    BaseTerms first_level;
    PrefixPower prefixes;
    // Units have a handful of nodes; longer ones take the units' path.
    std::array<double, 16> conversions;
    std::size_t conversion_count = 0;
    for (std::size_t f = 0; f < unit.tree.size(); ++f) {
        for (const auto& node : unit.tree[f]) {
            auto exponent = whole_exponent(node);
            if (!exponent || conversion_count == std::size(conversions)) return std::nullopt;
            const ConversionList* conversion_list = UNIT_TO_BASE_TREE_MAP.find(node.unit);
            if (!add_expansion(first_level, node.unit, conversion_list, f == 0 ? *exponent : -*exponent))
                return std::nullopt;
            double conversion = conversion_factor(conversion_list, *exponent);
            if (f == 0) {
                prefixes *= whole_prefix_power(node, *exponent);
                conversions[conversion_count++] = conversion;
            } else {
                prefixes /= whole_prefix_power(node, *exponent);
                conversions[conversion_count++] = checked_quotient(1.0, conversion);
            }
        }
    }
    finish_terms(first_level);
    double first_factor = checked_product(unit.scale_factor, prefixes.value());
    for (std::size_t i = 0; i < conversion_count; ++i) first_factor = checked_product(first_factor, conversions[i]);

    BaseForm base;
    base.factor = checked_product(first_factor, 1.0);
    for (const auto& term : first_level) {
        const ConversionList* conversion_list = UNIT_TO_BASE_TREE_MAP.find(term.unit);
        if (!add_expansion(base.terms, term.unit, conversion_list, term.exponent)) return std::nullopt;
        base.factor = checked_product(base.factor, conversion_factor(conversion_list, term.exponent));
    }
    finish_terms(base.terms);
    return base;
}

// The exact counterpart of BaseForm: every factor the decimal it is
// written as (a table's 0.001 is one thousandth, not the double nearest to
// it), prefixes as exact powers of ten and two.
struct ExactBaseForm {
    BaseTerms terms;
    BigRational factor = 1;
};

// Powers beyond this stay in doubles: an exact power of a decimal grows
// with its exponent, and no unit of the tables needs more.
constexpr std::int64_t EXACT_EXPONENT_LIMIT = 64;

std::optional<BigRational> decimal_value(double value) {
    auto exact = read_rational(shortest_number_text(value));
    if (!exact) return std::nullopt;
    return exact->big();
}

BigRational exact_power(BigRational base, std::int64_t exponent) {
    if (exponent < 0) {
        base = 1 / base;
        exponent = -exponent;
    }
    BigRational result = 1;
    for (std::int64_t i = 0; i < exponent; ++i) result *= base;
    return result;
}

std::optional<BigRational> exact_conversion_factor(const ConversionList* conversion, std::int64_t exponent) {
    if (!conversion) return BigRational(1);
    auto factor = decimal_value(conversion->front().factor);
    if (!factor || *factor == 0) return std::nullopt;
    return exact_power(*factor, exponent);
}

BigRational exact_prefix_power(const DsiUnitNode& node, std::int64_t exponent) {
    const PrefixExponents* exponents = node.prefix.empty() ? nullptr : PREFIX_TO_EXPONENTS_MAP.find(node.prefix);
    if (!exponents) return 1;
    return exact_power(10, exponents->ten * exponent) * exact_power(2, exponents->two * exponent);
}

// The steps of whole_base_form in exact arithmetic; nothing when an
// exponent is not whole or too large for exact powers.
std::optional<ExactBaseForm> exact_base_form(const DsiUnit& unit) {
    if (unit.tree.size() > 2) return std::nullopt;
    auto factor = decimal_value(unit.scale_factor);
    if (!factor) return std::nullopt;
    BaseTerms first_level;
    for (std::size_t f = 0; f < unit.tree.size(); ++f) {
        for (const auto& node : unit.tree[f]) {
            auto exponent = whole_exponent(node);
            if (!exponent || *exponent > EXACT_EXPONENT_LIMIT || *exponent < -EXACT_EXPONENT_LIMIT) return std::nullopt;
            const std::int64_t signed_exponent = f == 0 ? *exponent : -*exponent;
            const ConversionList* conversion_list = UNIT_TO_BASE_TREE_MAP.find(node.unit);
            if (!add_expansion(first_level, node.unit, conversion_list, signed_exponent)) return std::nullopt;
            auto conversion = exact_conversion_factor(conversion_list, signed_exponent);
            if (!conversion) return std::nullopt;
            *factor *= exact_prefix_power(node, signed_exponent) * *conversion;
        }
    }
    finish_terms(first_level);
    ExactBaseForm base;
    base.factor = *factor;
    for (const auto& term : first_level) {
        if (term.exponent > EXACT_EXPONENT_LIMIT || term.exponent < -EXACT_EXPONENT_LIMIT) return std::nullopt;
        const ConversionList* conversion_list = UNIT_TO_BASE_TREE_MAP.find(term.unit);
        if (!add_expansion(base.terms, term.unit, conversion_list, term.exponent)) return std::nullopt;
        auto conversion = exact_conversion_factor(conversion_list, term.exponent);
        if (!conversion) return std::nullopt;
        base.factor *= *conversion;
    }
    finish_terms(base.terms);
    return base;
}

template <typename Form>
bool same_terms(const Form& first, const Form& second) {
    return std::ranges::equal(first.terms, second.terms, [](const BaseTerm& a, const BaseTerm& b) {
        return a.unit == b.unit && a.exponent == b.exponent;
    });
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

// `factor` times `unit` is one `other` when their trees stand for the same
// amount: the units' own factors come in on top.
double with_unit_factors(double factor, const DsiUnit& unit, const DsiUnit& other) {
    return checked_quotient(checked_product(factor, other.scale_factor), unit.scale_factor);
}

void require_dsi_units(const DsiUnit& first, const DsiUnit& second) {
    if (first.non_dsi_unit || second.non_dsi_unit) throw RuntimeError("Can't do math with non-DSI units");
}

// Folds a node's prefix into its factor, and that factor into the power
// `prefixes` of the whole unit (divided for a node below the fraction bar).
void fold_prefix(DsiUnitNode& node, bool in_denominator, PrefixPower& prefixes) {
    if (node.prefix.empty()) return;
    PrefixPower power = PrefixPower::of(node.prefix, node.exponent_value());
    node.scale_factor = checked_product(node.scale_factor, power.value());
    node.prefix.clear();
    if (in_denominator)
        prefixes /= power;
    else
        prefixes *= power;
}

}  // namespace

// A unit is its scale_factor times its tree with the tree's prefixes. The
// node factors record which node a factor came from (for the units built
// here they multiply to the unit's factor); comparing and converting reads
// the unit's factor, so that a factor counts once and always.

DsiUnit to_base_unit_tree(const DsiUnit& unit, bool complete) {
    DsiTree tree;
    // Prefixes are gathered exactly, so that those that cancel leave no rounding behind.
    PrefixPower prefixes;
    std::vector<double> conversions;
    for (std::size_t f = 0; f < unit.tree.size(); ++f) {
        DsiFraction base_fraction;
        for (const auto& node : unit.tree[f]) {
            auto base_nodes = node.to_base_units(complete);
            base_fraction.insert(base_fraction.end(), std::make_move_iterator(base_nodes.begin()),
                                 std::make_move_iterator(base_nodes.end()));
            double conversion = node.conversion_factor();
            if (f == 0) {
                prefixes *= node.known_prefix_power();
                conversions.push_back(conversion);
            } else {
                prefixes /= node.known_prefix_power();
                conversions.push_back(checked_quotient(1.0, conversion));
            }
        }
        tree.push_back(std::move(base_fraction));
    }
    double factor = checked_product(unit.scale_factor, prefixes.value());
    for (double conversion : conversions) factor = checked_product(factor, conversion);

    std::string dsi_string = unit.dsi_string.empty() && !tree.empty() ? text_of(tree) : unit.dsi_string;
    return reduce_tree(std::move(dsi_string), tree, unit.warnings, factor);
}

DsiUnit reduce_fraction(const DsiUnit& unit) {
    return reduce_tree(unit.dsi_string, unit.tree, unit.warnings, unit.scale_factor);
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

namespace {

// How two units were found to measure the same quantity, and the factor.
enum class Match { equal_trees, prefixes, base_units, none };

struct MatchedFactor {
    Match match;
    double factor;
};

MatchedFactor match_units(const DsiUnit& unit, const DsiUnit& other) {
    SortedNodes mine = sorted_nodes(unit);
    SortedNodes theirs = sorted_nodes(other);
    if (same_nodes(mine, theirs)) return {Match::equal_trees, with_unit_factors(1.0, unit, other)};
    if (auto shortcut = prefix_shortcut(mine, theirs))
        return {Match::prefixes, with_unit_factors(*shortcut, unit, other)};

    auto base = whole_base_form(unit);
    auto other_base = base ? whole_base_form(other) : std::nullopt;
    if (base && other_base) {
        if (!same_terms(*base, *other_base)) return {Match::none, NOT_A_NUMBER};
        return {Match::base_units, checked_quotient(other_base->factor, base->factor)};
    }
    DsiUnit exact_base = sorted_base_unit(unit, true);
    DsiUnit exact_other_base = sorted_base_unit(other, true);
    if (!same_units_and_exponents(exact_base.tree[0], exact_other_base.tree[0])) return {Match::none, NOT_A_NUMBER};
    return {Match::base_units, checked_quotient(exact_other_base.scale_factor, exact_base.scale_factor)};
}

}  // namespace

ScaleComparison _calculate_scale_factor_and_common_unit(const DsiUnit& unit, const DsiUnit& other, bool complete) {
    auto [match, factor] = match_units(unit, other);
    if (match == Match::none) return {NOT_A_NUMBER, std::nullopt};
    if (match != Match::base_units) return {factor, unit};

    DsiUnit base = sorted_base_unit(unit, complete);
    base.scale_factor = 1.0;
    for (auto& node : base.tree[0]) node.scale_factor = 1.0;
    return {factor, std::move(base)};
}

double get_scale_factor(const DsiUnit& unit, const DsiUnit& other) { return match_units(unit, other).factor; }

std::optional<double> exact_scale_factor(const DsiUnit& unit, const DsiUnit& other) {
    auto mine = exact_base_form(unit);
    auto theirs = mine ? exact_base_form(other) : std::nullopt;
    if (!mine || !theirs || !same_terms(*mine, *theirs)) return std::nullopt;
    const double factor = to_double(Rational::from_big(theirs->factor / mine->factor));
    if (!std::isfinite(factor) || factor == 0) return std::nullopt;
    return factor;
}

bool is_scalable(const DsiUnit& unit, const DsiUnit& other) {
    double factor = get_scale_factor(unit, other);
    return !std::isnan(factor) && factor != 0.0;
}

std::optional<DsiUnit> get_base_unit(const DsiUnit& unit, const DsiUnit& other) {
    auto common = _calculate_scale_factor_and_common_unit(unit, other, true).common_unit;
    if (!common) return std::nullopt;
    // The unit both are expressed in carries no factor of its own.
    DsiUnit base = reduce_fraction(*common);
    base.scale_factor = 1.0;
    for (auto& node : base.tree[0]) node.scale_factor = 1.0;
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
    auto max_denominator = DsiParser::instance().max_denominator();
    double power = exponent.as_double();
    DsiTree tree = unit.tree;
    PrefixPower prefixes;
    for (std::size_t f = 0; f < tree.size(); ++f) {
        for (auto& node : tree[f]) {
            Rational raised = exponent.times(node.exponent_value());
            // The prefix scale to the new exponent, exactly: (kilo metre)² is 10^6 metre².
            PrefixPower node_prefix = PrefixPower::of(node.prefix, raised);
            node.prefix.clear();
            node.scale_factor = checked_product(checked_power(node.scale_factor, power), node_prefix.value());
            node.exponent = checked_exponent(best_rational_approximation(raised, max_denominator));
            if (f == 0)
                prefixes *= node_prefix;
            else
                prefixes /= node_prefix;
        }
    }
    double factor = checked_product(checked_power(unit.scale_factor, power), prefixes.value());
    DsiUnit result = reduce_tree(text_of(tree), tree, unit.warnings, factor);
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
    PrefixPower prefixes;
    for (std::size_t f = 0; f < tree.size(); ++f)
        for (auto& node : tree[f]) fold_prefix(node, f > 0, prefixes);

    double factor = checked_product(checked_product(first.scale_factor, second.scale_factor), prefixes.value());
    DsiUnit result = reduce_tree(text_of(tree), tree, first.warnings, factor);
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
