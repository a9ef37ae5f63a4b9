#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "units/dsi_unit.h"

namespace calyra::render {

// Unit texts of a certificate as people read them: "\metre\second\tothe{-2}"
// gives "m·s⁻²", "\kilogram\per\metre\tothe{3}" gives "kg·m⁻³",
// "\degreecelsius" gives "°C", all made from the unit library's symbols and
// superscripts. Each label is page markup, already escaped: a unit that does
// not parse is shown as written and marked (class "unit bad", its first
// defect as title), a non-D-SI unit ("|ppm") as written without the bar and
// marked as such. Labels are kept per distinct text, so a certificate that
// repeats a unit parses it once.
class UnitLabels {
public:
    const std::string& label(std::string_view unit_text);

private:
    std::unordered_map<std::string, std::string> labels_;
};

// The readable text of a unit the library parses without defect; empty for
// any other.
std::string readable_unit(std::string_view unit_text);
// The same of a unit already parsed.
std::string readable_unit(units::DsiUnit unit);

}  // namespace calyra::render
