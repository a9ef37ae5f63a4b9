#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "units/dsi_unit_node.h"

namespace calyra::units {

// What a parse yields. Defects never fail a parse: each becomes one warning
// (also sent to the diagnostics channel) and marks its node invalid.
struct DsiParseResult {
    std::string dsi_string;  // the string as the parser understood it
    DsiTree tree;
    std::vector<std::string> warnings;
    bool non_dsi_unit = false;  // empty, "|"-marked, or an unreadable reference-point string
};

// Result of `parse_dsi_fraction` and `parse_fractionless_dsi`: a part of a
// parse together with the warnings it found.
template <typename Value>
struct ParseStep {
    Value value;
    std::vector<std::string> warnings;
};

// The one parser of the process. It reads D-SI strings ("\kilo\metre"),
// "|"-marked non-D-SI units and SI reference-point strings ("km.s-2"), and
// carries the library's two settings.
class DsiParser {
public:
    // Whether the quotient of two units moves negative exponents below "\per".
    bool create_per_by_division = true;

    // The largest denominator of exponents that nodes read from texts and
    // that unit powers produce.
    std::int64_t max_denominator() const { return max_denominator_; }
    // Throws ValueError for a bound below 1 and keeps the previous one.
    void set_max_denominator(std::int64_t bound);

    // The shared instance; created with the default settings on first use.
    static DsiParser& instance();

    DsiParser(const DsiParser&) = delete;
    DsiParser& operator=(const DsiParser&) = delete;

    std::string dsi_version() const { return "2.2.0"; }
    std::string dsi_schema_url() const;
    std::string dsi_repository_url() const;

    // Prints one line about the parser and returns (that line, dsi_version,
    // dsi_schema_url, dsi_repository_url).
    std::tuple<std::string, std::string, std::string, std::string> info() const;

    void reset_to_defaults();

    DsiParseResult parse(std::string_view dsi_string) const;

    // Splits a D-SI string at "\per" into fraction texts.
    // The fraction texts are views into `dsi_string`.
    static ParseStep<std::vector<std::string_view>> _parse_dsi_fraction(std::string_view dsi_string);
    // Turns one fraction text into its nodes.
    static ParseStep<DsiFraction> _parse_fractionless_dsi(std::string_view fraction);
    // Reads an SI reference-point string such as "kg.mm2.ns-2".
    static DsiParseResult _parse_bipm_rp(std::string_view rp_string);

    // The D-SI text of a tree, fractions joined by "\per".
    static std::string dsi_str_from_nodes(const DsiTree& tree);

private:
    std::int64_t max_denominator_ = 10000;

    DsiParser() = default;
};

// Up to three keywords (prefixes, units, "tothe", "per") that resemble an
// unrecognised identifier, most similar first.
std::vector<std::string> get_closest_str(std::string_view identifier);

// The Ratcliff/Obershelp ratio of two texts, compared by code point:
// 2 * matched characters / total characters (1.0 for two empty texts).
double similarity_ratio(std::string_view first, std::string_view second);

}  // namespace calyra::units
