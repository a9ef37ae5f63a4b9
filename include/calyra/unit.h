#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calyra/export.h"

namespace calyra {

namespace units {
class DsiUnit;
}

// A D-SI unit such as "\kilo\metre\per\second", parsed from any text
// without failing: what is wrong with the text is in warnings().
class CALYRA_API Unit {
public:
    explicit Unit(std::string_view text);
    Unit(const Unit& other);
    Unit& operator=(const Unit& other);
    Unit(Unit&&) noexcept;
    Unit& operator=(Unit&&) noexcept;
    ~Unit();

    // Whether the text parsed without warnings.
    bool valid() const;
    // What parsing found wrong, in order.
    const std::vector<std::string>& warnings() const;
    // Whether it is not a D-SI unit at all ("|°F").
    bool is_non_dsi() const;

    // The D-SI text, as the library spells it.
    std::string str() const;
    // As people write it ("km/s", "kg·m⁻³").
    std::string utf8() const;
    // As LaTeX, without the "$$" around it.
    std::string latex() const;
    // As the SI reference point writes it ("km.s-1").
    std::string sirp() const;

    // Products, quotients and whole or fractional powers, reduced to base
    // units with the prefixes' factors in the scale factor. Throw
    // RuntimeError for a unit that is not D-SI.
    Unit operator*(const Unit& other) const;
    Unit operator/(const Unit& other) const;
    Unit pow(double exponent) const;

    // Whether a value in this unit converts to `other` by a factor alone.
    bool is_scalable(const Unit& other) const;
    // The factor a value in this unit is multiplied by to be in `other`
    // units; absent when they do not convert by a factor.
    std::optional<double> factor_to(const Unit& other) const;

    bool operator==(const Unit& other) const;

    // The unit as the layers below the API hold it.
    const units::DsiUnit& dsi_unit() const { return *unit_; }

private:
    explicit Unit(units::DsiUnit unit);
    std::unique_ptr<units::DsiUnit> unit_;
};

}  // namespace calyra
