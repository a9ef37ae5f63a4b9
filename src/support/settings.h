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

// Which schema locations named by a document's schemaLocation are read:
// all of them, only web addresses, only local files, or none. Read from
// CALYRA_SCHEMA_LOCATIONS ("all", "remote", "local", "none"; default all).
enum class SchemaLocations { all, remote, local, none };

// The choice in force. Throws ValueError for any other value.
SchemaLocations schema_locations();

}  // namespace calyra::settings
