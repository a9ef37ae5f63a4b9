#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "units/dsi_unit.h"

namespace calyra::units {

// The superscript form of an exponent text: "-1/2" gives "⁻¹ᐟ²"; characters
// without a superscript stay as they are.
std::string exponent_to_utf8(std::string_view exponent_text);

// Compact UTF-8 text with unit symbols and superscript exponents, fractions
// separated by "/", e.g. "km/s²". Symbols missing from the tables are shown
// between "⚠" signs instead of failing.
std::string to_utf8(const DsiUnit& unit);

// LaTeX text: `wrapper` at both ends, `prefix` and `suffix` just inside it,
// e.g. "$$\frac{\mathrm{k}\mathrm{m}}{\mathrm{s}^{2}}$$". Throws the node's
// RuntimeError for a defect in a node marked valid.
std::string to_latex(const DsiUnit& unit, std::string_view wrapper = "$$", std::string_view prefix = "",
                     std::string_view suffix = "");

// Folds the denominators into the numerator: the nodes of every fraction
// after the first are appended to the first with negated exponents, their
// scale factors unchanged. Changes `unit`.
void _remove_per(DsiUnit& unit);

// SI reference-point text such as "km.s-2", or with `pid` the persistent
// identifier address such as ".../SI/units/kilometre.second-2". The unit's
// scale factor becomes the prefix of its first node (a unit without nodes
// gives ""); a factor that no prefix expresses throws NotImplementedError, a
// text exponent TypeError. The compact form fills the unit's hash cache when
// it is empty.
std::string to_sirp(const DsiUnit& unit, bool pid = false);

// The unit's one identifier in the SI Digital Framework: the PID form of
// to_sirp over the factors in a fixed order (one fraction, a denominator's
// exponents negated, factors of the same prefix and unit merged, sorted by
// unit name and then prefix), so that every spelling of a unit ("m.s-1",
// "s-1.m", "\metre\per\second") has the same identifier. Nothing for an
// invalid or non-D-SI unit, which has none. Sends no diagnostic. Throws as
// to_sirp does for a unit the reference-point syntax cannot express.
std::optional<std::string> to_pid(const DsiUnit& unit);

// The hash of the unit's compact reference-point text, cached in the unit.
// A unit without one (a factor that no prefix expresses, a text exponent)
// hashes its factor and nodes instead: the hash never throws.
std::size_t hash_value(const DsiUnit& unit);

// Units are equal when they stand for the same reference-point unit, or,
// without one, have the same factor and nodes; non-D-SI units are equal only
// to non-D-SI units with the same tree. Never throws.
bool operator==(const DsiUnit& first, const DsiUnit& second);

// A unit never equals a value that is not a unit (a text, a number, ...).
template <typename Unit, typename Other>
    requires std::same_as<Unit, DsiUnit> && (!std::same_as<std::remove_cvref_t<Other>, DsiUnit>)
bool operator==(const Unit&, const Other&) {
    return false;
}

// Short text for display: the UTF-8 text, "INVALID" appended to an invalid
// unit and " N WARNINGS" to one with warnings, e.g. "⚠foo⚠INVALID 1 WARNINGS".
std::string repr(const DsiUnit& unit);

}  // namespace calyra::units

template <>
struct std::hash<calyra::units::DsiUnit> {
    std::size_t operator()(const calyra::units::DsiUnit& unit) const { return calyra::units::hash_value(unit); }
};
