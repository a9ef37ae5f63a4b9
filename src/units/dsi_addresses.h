#pragma once

#include <string_view>

namespace calyra::units {

// Addresses the D-SI unit library names in its messages and renderings.

// Host that publishes the D-SI schema files.
inline constexpr std::string_view DSI_SCHEMA_HOST = "https://www.ptb.de";
// Repository that holds the D-SI schema.
inline constexpr std::string_view DSI_REPOSITORY_URL = "https://gitlab1.ptb.de/d-si/xsd-d-si";
// Where to report a defect of the unit library (the page for a new issue).
inline constexpr std::string_view DSI_ISSUE_TRACKER_URL = "https://gitlab1.ptb.de/digitaldynamicmeasurement/dsiunits/-/issues/new";
// The published proposal of writing fractional exponents as "n_d".
inline constexpr std::string_view FRACTION_NOTATION_ISSUE_URL = "https://github.com/TheBIPM/SI_Digital_Framework/issues/2";
// Base of the persistent identifiers of units in the BIPM's SI Digital Framework.
inline constexpr std::string_view SI_UNIT_PID_BASE_URL = "https://si-digital-framework.org/SI/units/";

}  // namespace calyra::units
