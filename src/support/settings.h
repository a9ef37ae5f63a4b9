#pragma once

#include <string>
#include <string_view>

namespace calyra::settings {

// Where a release's main schema is published; {version} stands for the
// release name. Overridden by CALYRA_DCC_RELEASE_URL.
inline constexpr std::string_view DEFAULT_DCC_RELEASE_URL = "https://ptb.de/dcc/v{version}/dcc.xsd";

// The publisher's portal page, where requests for unknown releases end up.
// Overridden by CALYRA_DCC_PORTAL_URL.
inline constexpr std::string_view DEFAULT_DCC_PORTAL_URL = "https://www.ptb.de/dcc/";

// The release URL template in force, {version} unreplaced.
std::string dcc_release_url_template();

// The release URL of one version.
std::string dcc_release_url(std::string_view version);

std::string dcc_portal_url();

}  // namespace calyra::settings
