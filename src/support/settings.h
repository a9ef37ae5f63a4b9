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

// The longest a whole transfer of one file may take, in seconds.
// Overridden by CALYRA_HTTP_TIMEOUT.
inline constexpr long DEFAULT_HTTP_TIMEOUT_SECONDS = 120;
inline constexpr long MAX_HTTP_TIMEOUT_SECONDS = 86400;

// The transfer deadline in force. Throws ValueError when CALYRA_HTTP_TIMEOUT
// is not a whole number of seconds from 1 to MAX_HTTP_TIMEOUT_SECONDS.
long http_timeout_seconds();

}  // namespace calyra::settings
