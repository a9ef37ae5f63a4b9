#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "units/rational.h"
#include "units/scale_arithmetic.h"

namespace calyra::units {

// A node's power: an exact fraction, or the text it was given when that text
// is not a number (the node keeps it so that the defect stays visible).
using Exponent = std::variant<Rational, std::string>;

// "n", "n/d", or the text of a text exponent.
std::string exponent_text(const Exponent& exponent);

// What a caller may hand a node as its exponent. Numbers are taken exactly;
// a text is read, and a readable one is rounded to the best fraction under
// the shared parser's max_denominator.
class ExponentInput {
public:
    ExponentInput(int value) : value_(Rational(value)) {}
    ExponentInput(long value) : value_(Rational(value)) {}
    ExponentInput(long long value) : value_(Rational(value)) {}
    ExponentInput(double value) : value_(exact_rational(value)) {}
    ExponentInput(Rational value) : value_(std::move(value)) {}
    ExponentInput(std::string text) : value_(std::move(text)) {}
    ExponentInput(std::string_view text) : value_(std::string(text)) {}
    ExponentInput(const char* text) : value_(std::string(text)) {}

    // The exponent the node stores.
    Exponent normalise() &&;

private:
    Exponent value_;
};

// One factor of a D-SI unit: an optional prefix, a unit name, an exponent,
// whether the parser found it sound, and a multiplier that conversions and
// the algebra attach.
class DsiUnitNode {
public:
    std::string prefix;  // "kilo", "kibi", ... or "" for none
    std::string unit;    // "metre", or the unrecognised text found in its place
    Exponent exponent;
    bool valid = true;
    double scale_factor = 1.0;

    DsiUnitNode(std::string prefix, std::string unit, ExponentInput exponent = 1, bool valid = true,
                double scale_factor = 1.0);

    // True unless the exponent is a text that is not a number.
    bool has_numeric_exponent() const { return std::holds_alternative<Rational>(exponent); }
    // The exponent as a fraction; throws TypeError for a text exponent.
    const Rational& exponent_value() const;

    // The D-SI text, e.g. "\kilo\metre\tothe{2}".
    std::string str() const;

    // The LaTeX text, e.g. "\mathrm{k}\mathrm{m}^{2}". Defects of an invalid
    // node are shown in red; a defect in a node marked valid throws RuntimeError.
    std::string to_latex() const;

    // This node in the units of its conversion list, one level deep, the
    // first new node carrying the scale factor, the prefix scale and the
    // conversion factor; `complete` changes nothing today and is kept for
    // callers that ask for it.
    std::vector<DsiUnitNode> to_base_units(bool complete = false) const;

    // What one of this unit, without prefix, is in the units of its
    // conversion list: the list's factor raised to the exponent (1 for a unit
    // without a list).
    double conversion_factor() const;

    // The prefix scale raised to the exponent, exactly; a prefix missing from
    // the tables counts as none.
    PrefixPower known_prefix_power() const;

    // The ratio of `other`'s prefix scale to this one's, both raised to their
    // exponent and compared exactly; NaN unless unit and exponent agree.
    double is_scaled(const DsiUnitNode& other) const;

    // Folds the prefix into the scale factor (scale_factor × prefix scale to
    // the exponent, so that the factor stays that of the whole node); returns
    // this node.
    DsiUnitNode& remove_prefix();

    // Prefix, unit, exponent and scale factor agree; validity is ignored.
    bool operator==(const DsiUnitNode& other) const;
    std::size_t hash() const;
};

using DsiFraction = std::vector<DsiUnitNode>;
// Normally one fraction (numerator) or two (numerator, denominator).
using DsiTree = std::vector<DsiFraction>;

}  // namespace calyra::units

template <>
struct std::hash<calyra::units::DsiUnitNode> {
    std::size_t operator()(const calyra::units::DsiUnitNode& node) const { return node.hash(); }
};
