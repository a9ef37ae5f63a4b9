/*
 * Wraps a units::DsiUnit behind a pointer and forwards parsing, rendering, arithmetic and
 * comparison to the units code. Each operation makes a new Unit and leaves its operands unchanged.
 */
#include "calyra/unit.h"

#include <cmath>

#include "units/dsi_unit.h"
#include "units/dsi_unit_algebra.h"
#include "units/dsi_unit_render.h"

namespace calyra {

Unit::Unit(std::string_view text) : unit_(std::make_unique<units::DsiUnit>(text)) {}
Unit::Unit(units::DsiUnit unit) : unit_(std::make_unique<units::DsiUnit>(std::move(unit))) {}
// Copies the unit itself, not the pointer, so that two Units never share one.
Unit::Unit(const Unit& other) : unit_(std::make_unique<units::DsiUnit>(*other.unit_)) {}
Unit& Unit::operator=(const Unit& other) {
    // The copy is complete before the old unit is released, so the target stays as it was if
    // copying throws.
    if (this != &other) unit_ = std::make_unique<units::DsiUnit>(*other.unit_);
    return *this;
}
// A moved-from Unit holds no unit: it may only be assigned to or destroyed, as the other members
// dereference the pointer.
Unit::Unit(Unit&&) noexcept = default;
Unit& Unit::operator=(Unit&&) noexcept = default;
Unit::~Unit() = default;

bool Unit::valid() const { return unit_->valid; }
const std::vector<std::string>& Unit::warnings() const { return unit_->warnings; }
bool Unit::is_non_dsi() const { return unit_->non_dsi_unit; }

std::string Unit::str() const { return unit_->str(); }
std::string Unit::utf8() const { return units::to_utf8(*unit_); }
std::string Unit::latex() const { return units::to_latex(*unit_, ""); }
std::string Unit::sirp() const { return units::to_sirp(*unit_); }

Unit Unit::operator*(const Unit& other) const { return Unit(*unit_ * *other.unit_); }
Unit Unit::operator/(const Unit& other) const { return Unit(*unit_ / *other.unit_); }

Unit Unit::pow(double exponent) const {
    // A whole exponent stays exact; any other is rounded to a fraction.
    double whole = 0;
    // The bound keeps the cast within long long and turns away infinity, whose fractional part is
    // also 0. So 2.0 is passed on as the integer 2, while 0.5 goes to the last line.
    if (std::modf(exponent, &whole) == 0.0 && std::abs(whole) < 1e9)
        return Unit(units::pow(*unit_, units::RealNumber(static_cast<long long>(whole))));
    return Unit(units::pow(*unit_, units::RealNumber(exponent)));
}

bool Unit::is_scalable(const Unit& other) const { return units::is_scalable(*unit_, *other.unit_); }

std::optional<double> Unit::factor_to(const Unit& other) const {
    // exact_scale_factor(a, b) is the factor that takes a value in b to a.
    return units::exact_scale_factor(*other.unit_, *unit_);
}

bool Unit::operator==(const Unit& other) const { return *unit_ == *other.unit_; }

}  // namespace calyra
