#pragma once

#include <string>
#include <string_view>

namespace calyra::units {

// Addresses the D-SI unit library names in its messages and renderings.
// The library is this project's own: its pages are this project's, under
// a neutral placeholder address that a packager replaces with the home of
// their build.

// Home of this project.
inline constexpr std::string_view PROJECT_HOME_URL = "https://calyra.example.org";
// Host that publishes the D-SI schema files.
inline constexpr std::string_view DSI_SCHEMA_HOST = "https://www.ptb.de";
// Where the D-SI schema is kept: the publisher's folder of its releases.
inline constexpr std::string_view DSI_REPOSITORY_URL = "https://ptb.de/si/";
// Where to report a defect of the unit library (the page for a new issue),
// unless CALYRA_ISSUE_URL names another page.
inline constexpr std::string_view DEFAULT_ISSUE_TRACKER_URL = "https://calyra.example.org/issues/new";
// This project's page on writing fractional exponents as "n_d".
inline constexpr std::string_view FRACTION_NOTATION_ISSUE_URL =
    "https://calyra.example.org/issues/fractional-exponent-notation";
// Base of the persistent identifiers of units in the BIPM's SI Digital Framework.
inline constexpr std::string_view SI_UNIT_PID_BASE_URL = "https://si-digital-framework.org/SI/units/";

// The issue page in force: CALYRA_ISSUE_URL when it is set and not empty,
// else DEFAULT_ISSUE_TRACKER_URL.
std::string issue_tracker_url();

}  // namespace calyra::units
