#pragma once

#include <string>
#include <vector>

#include "units/lookup_map.h"
#include "units/table_view.h"

namespace calyra::units {

// The vocabulary of the D-SI unit library: SI prefixes (decimal and digital),
// base units, derived units with special names, non-SI units accepted for
// use with the SI and a few discouraged units, after the BIPM's SI brochure.
// Everything is built once, on first use, and never changed afterwards.

struct PrefixRow {
    std::string keyword;  // D-SI name, e.g. "kilo"; "" stands for no prefix
    std::string symbol;   // UTF-8 symbol, e.g. "k"
    std::string latex;
    double scale;
};

// One factor of a unit's definition: one of this unit equals the product of
// `factor` times `unit` to the power `exponent` over all entries of its list.
struct ConversionEntry {
    std::string unit;
    int exponent;
    double factor;

    bool operator==(const ConversionEntry&) const = default;
};

using ConversionList = std::vector<ConversionEntry>;

// A prefix scale as exact powers: kilo is 10^3, kibi 2^10. Prefixes are
// compared and combined through these, never through powered doubles.
struct PrefixExponents {
    int ten = 0;
    int two = 0;
};

struct UnitRow {
    std::string keyword;  // D-SI name, e.g. "degreecelsius"
    std::string symbol;   // UTF-8 symbol, e.g. "℃"
    std::string latex;
    ConversionList conversion;  // empty for the base units
};

// The source tables, in the order of the SI brochure's listings.
struct UnitSourceTables {
    std::vector<PrefixRow> conventional_prefixes;  // 25 decimal prefixes and ""
    std::vector<PrefixRow> digital_prefixes;       // kibi ... yobi
    std::vector<PrefixRow> prefixes;               // both of the above, merged
    std::vector<UnitRow> base_units;
    std::vector<UnitRow> derived_units;
    std::vector<UnitRow> non_si_units;
    std::vector<UnitRow> discouraged_units;
};

// The lookup maps the parsers, nodes, renderings and algebra use.
struct UnitMaps {
    LookupMap<std::string, std::string> prefix_to_latex;
    LookupMap<std::string, std::string> prefix_to_utf;
    LookupMap<std::string, std::string> utf_to_prefix;
    LookupMap<std::string, double> prefix_to_scale;
    LookupMap<std::string, PrefixExponents> prefix_to_exponents;
    LookupMap<double, std::string> scale_to_prefix;
    LookupMap<std::string, std::string> dsi_unit_to_utf;
    LookupMap<std::string, std::string> dsi_unit_to_latex;
    LookupMap<std::string, std::string> utf_to_unit;
    LookupMap<std::string, ConversionList> unit_to_base_tree;
};

const UnitSourceTables& unit_source_tables();
const UnitMaps& unit_maps();

// The tables under the names the rest of the library uses: constants that
// build the tables when first read (see TableView), so that programs that
// never read a unit do not build them at start-up.
namespace detail {
inline const std::vector<PrefixRow>& conventional_prefixes() { return unit_source_tables().conventional_prefixes; }
inline const std::vector<PrefixRow>& digital_prefixes() { return unit_source_tables().digital_prefixes; }
inline const std::vector<PrefixRow>& prefixes() { return unit_source_tables().prefixes; }
inline const std::vector<UnitRow>& base_units() { return unit_source_tables().base_units; }
inline const std::vector<UnitRow>& derived_units() { return unit_source_tables().derived_units; }
inline const std::vector<UnitRow>& non_si_units() { return unit_source_tables().non_si_units; }
inline const std::vector<UnitRow>& discouraged_units() { return unit_source_tables().discouraged_units; }
inline const LookupMap<std::string, std::string>& prefix_to_latex() { return unit_maps().prefix_to_latex; }
inline const LookupMap<std::string, std::string>& prefix_to_utf() { return unit_maps().prefix_to_utf; }
inline const LookupMap<std::string, std::string>& utf_to_prefix() { return unit_maps().utf_to_prefix; }
inline const LookupMap<std::string, double>& prefix_to_scale() { return unit_maps().prefix_to_scale; }
inline const LookupMap<std::string, PrefixExponents>& prefix_to_exponents() { return unit_maps().prefix_to_exponents; }
inline const LookupMap<double, std::string>& scale_to_prefix() { return unit_maps().scale_to_prefix; }
inline const LookupMap<std::string, std::string>& dsi_unit_to_utf() { return unit_maps().dsi_unit_to_utf; }
inline const LookupMap<std::string, std::string>& dsi_unit_to_latex() { return unit_maps().dsi_unit_to_latex; }
inline const LookupMap<std::string, std::string>& utf_to_unit() { return unit_maps().utf_to_unit; }
inline const LookupMap<std::string, ConversionList>& unit_to_base_tree() { return unit_maps().unit_to_base_tree; }
}  // namespace detail

inline constexpr TableView<std::vector<PrefixRow>, detail::conventional_prefixes> DSI_CONVENTIONAL_PREFIX_MAP{};
inline constexpr TableView<std::vector<PrefixRow>, detail::digital_prefixes> DSI_DIGITAL_PREFIX_MAP{};
inline constexpr TableView<std::vector<PrefixRow>, detail::prefixes> DSI_PREFIX_MAP{};
inline constexpr TableView<std::vector<UnitRow>, detail::base_units> BASE_DSI_UNIT_MAP{};
inline constexpr TableView<std::vector<UnitRow>, detail::derived_units> DERIVED_DSI_UNIT_MAP{};
inline constexpr TableView<std::vector<UnitRow>, detail::non_si_units> NON_SI_UNIT_MAP{};
inline constexpr TableView<std::vector<UnitRow>, detail::discouraged_units> DISCOURAGED_UNIT_MAP{};
inline constexpr TableView<LookupMap<std::string, std::string>, detail::prefix_to_latex> PREFIX_TO_LATEX_MAP{};
inline constexpr TableView<LookupMap<std::string, std::string>, detail::prefix_to_utf> PREFIX_TO_UTF_MAP{};
inline constexpr TableView<LookupMap<std::string, std::string>, detail::utf_to_prefix> UTF_TO_PREFIX_MAP{};
inline constexpr TableView<LookupMap<std::string, double>, detail::prefix_to_scale> PREFIX_TO_SCALE_MAP{};
inline constexpr TableView<LookupMap<std::string, PrefixExponents>, detail::prefix_to_exponents>
    PREFIX_TO_EXPONENTS_MAP{};
inline constexpr TableView<LookupMap<double, std::string>, detail::scale_to_prefix> SCALE_TO_PREFIX_MAP{};
inline constexpr TableView<LookupMap<std::string, std::string>, detail::dsi_unit_to_utf> DSI_UNIT_TO_UTF_MAP{};
inline constexpr TableView<LookupMap<std::string, std::string>, detail::dsi_unit_to_latex> DSI_UNIT_TO_LATEX_MAP{};
inline constexpr TableView<LookupMap<std::string, std::string>, detail::utf_to_unit> UTF_TO_UNIT_MAP{};
inline constexpr TableView<LookupMap<std::string, ConversionList>, detail::unit_to_base_tree> UNIT_TO_BASE_TREE_MAP{};

}  // namespace calyra::units
