#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace calyra::units {

// The D-SI spelling of a unit written the way people type units: "km/h",
// "°C", "%", "m/s^2", "kg·m⁻³", "ppm" give "\kilo\metre\per\hour",
// "\degreecelsius", "\percent", "\metre\per\second\tothe{2}",
// "\kilogram\metre\tothe{-3}", "\ppm". Factors are joined by "*", "·",
// "." or a space, "/" starts the denominator, and an exponent is written
// with "^", as superscripts or as trailing digits. Absent when some part
// names no unit.
std::optional<std::string> dsi_spelling(std::string_view common);

}  // namespace calyra::units
