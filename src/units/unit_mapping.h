#pragma once

#include <string>
#include <vector>

#include "units/lookup_map.h"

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

// The tables under the names the rest of the library uses. Defined inline
// so that they are ready before any later static object that reads them.
inline const std::vector<PrefixRow>& DSI_CONVENTIONAL_PREFIX_MAP = unit_source_tables().conventional_prefixes;
inline const std::vector<PrefixRow>& DSI_DIGITAL_PREFIX_MAP = unit_source_tables().digital_prefixes;
inline const std::vector<PrefixRow>& DSI_PREFIX_MAP = unit_source_tables().prefixes;
inline const std::vector<UnitRow>& BASE_DSI_UNIT_MAP = unit_source_tables().base_units;
inline const std::vector<UnitRow>& DERIVED_DSI_UNIT_MAP = unit_source_tables().derived_units;
inline const std::vector<UnitRow>& NON_SI_UNIT_MAP = unit_source_tables().non_si_units;
inline const std::vector<UnitRow>& DISCOURAGED_UNIT_MAP = unit_source_tables().discouraged_units;

inline const LookupMap<std::string, std::string>& PREFIX_TO_LATEX_MAP = unit_maps().prefix_to_latex;
inline const LookupMap<std::string, std::string>& PREFIX_TO_UTF_MAP = unit_maps().prefix_to_utf;
inline const LookupMap<std::string, std::string>& UTF_TO_PREFIX_MAP = unit_maps().utf_to_prefix;
inline const LookupMap<std::string, double>& PREFIX_TO_SCALE_MAP = unit_maps().prefix_to_scale;
inline const LookupMap<std::string, PrefixExponents>& PREFIX_TO_EXPONENTS_MAP = unit_maps().prefix_to_exponents;
inline const LookupMap<double, std::string>& SCALE_TO_PREFIX_MAP = unit_maps().scale_to_prefix;
inline const LookupMap<std::string, std::string>& DSI_UNIT_TO_UTF_MAP = unit_maps().dsi_unit_to_utf;
inline const LookupMap<std::string, std::string>& DSI_UNIT_TO_LATEX_MAP = unit_maps().dsi_unit_to_latex;
inline const LookupMap<std::string, std::string>& UTF_TO_UNIT_MAP = unit_maps().utf_to_unit;
inline const LookupMap<std::string, ConversionList>& UNIT_TO_BASE_TREE_MAP = unit_maps().unit_to_base_tree;

}  // namespace calyra::units
