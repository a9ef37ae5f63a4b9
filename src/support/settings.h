#pragma once

#include <cstddef>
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

// The most an input document (a DCC or JSON file) may hold, in megabytes
// of 1,000,000 bytes. Overridden by CALYRA_MAX_INPUT_MB.
inline constexpr std::size_t DEFAULT_MAX_INPUT_MB = 1024;

// The input bound in force, in bytes. Throws ValueError when the variable
// is not a positive whole number of megabytes.
std::size_t max_input_bytes();

// Which schema locations named by a document's schemaLocation are read:
// all of them, only web addresses, only local files, or none. Read from
// CALYRA_SCHEMA_LOCATIONS ("all", "remote", "local", "none"; default all).
enum class SchemaLocations { all, remote, local, none };

// The choice in force. Throws ValueError for any other value.
SchemaLocations schema_locations();

// The longest a whole transfer of one file may take, in seconds.
// Overridden by CALYRA_HTTP_TIMEOUT.
inline constexpr long DEFAULT_HTTP_TIMEOUT_SECONDS = 120;
inline constexpr long MAX_HTTP_TIMEOUT_SECONDS = 86400;

// The transfer deadline in force. Throws ValueError when CALYRA_HTTP_TIMEOUT
// is not a whole number of seconds from 1 to MAX_HTTP_TIMEOUT_SECONDS.
long http_timeout_seconds();

}  // namespace calyra::settings
