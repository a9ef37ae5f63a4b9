#pragma once

#include <nlohmann/json.hpp>

#include "units/dsi_unit.h"

namespace calyra::units {

// What the unit library makes of one unit, as the JSON object dsi-unit
// prints per unit: `input` as given (a text, or null for the result of an
// operation), the unit's text, validity, warnings, tree and renderings; a
// rendering that fails is null, with its message under "errors".
nlohmann::ordered_json unit_json(const nlohmann::ordered_json& input, const DsiUnit& unit);

}  // namespace calyra::units
