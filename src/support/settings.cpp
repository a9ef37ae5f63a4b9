/*
 * Reads the program's settings from environment variables, falling back to the defaults in the
 * header. Nothing is cached: each call looks at the environment again, so a bad value throws at
 * the call that needs it. Numbers must parse to their last character and lie in range before they
 * are returned.
 */
#include "support/settings.h"

#include <charconv>
#include <cstdlib>
#include <limits>

#include "calyra/errors.h"

namespace calyra::settings {

namespace {

// A variable set to nothing counts as unset. The value is copied, so later changes to the
// environment do not reach the result.
std::string from_environment(const char* name, std::string_view fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::string(fallback);
}

}  // namespace

std::string dcc_release_url_template() {
    return from_environment("CALYRA_DCC_RELEASE_URL", DEFAULT_DCC_RELEASE_URL);
}

std::string dcc_release_url(std::string_view version) {
    std::string url = dcc_release_url_template();
    const std::string_view placeholder = "{version}";
    // The search resumes after the inserted version, so a version that itself contains the
    // placeholder is not expanded again and the loop ends.
    for (auto pos = url.find(placeholder); pos != std::string::npos; pos = url.find(placeholder, pos + version.size()))
        url.replace(pos, placeholder.size(), version);
    return url;
}

std::string dcc_portal_url() { return from_environment("CALYRA_DCC_PORTAL_URL", DEFAULT_DCC_PORTAL_URL); }

std::size_t max_input_bytes() {
    constexpr std::size_t megabyte = 1'000'000;
    const std::string text = from_environment("CALYRA_MAX_INPUT_MB", std::to_string(DEFAULT_MAX_INPUT_MB));
    std::size_t megabytes = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), megabytes);
    // from_chars stops at the first character it cannot use, so "12x" parses as 12 and only the
    // end check refuses it. The division keeps the product below from overflowing: with a 64-bit
    // size_t, 18446744073709 passes and 18446744073710 does not.
    if (error != std::errc() || end != text.data() + text.size() || megabytes == 0 ||
        megabytes > std::numeric_limits<std::size_t>::max() / megabyte)
        throw ValueError("The setting CALYRA_MAX_INPUT_MB must be a positive whole number of megabytes, not '" +
                         text + "'.");
    return megabytes * megabyte;
}

// The comparison is exact, so "All" is refused like any unknown word.
SchemaLocations schema_locations() {
    std::string choice = from_environment("CALYRA_SCHEMA_LOCATIONS", "all");
    if (choice == "all") return SchemaLocations::all;
    if (choice == "remote") return SchemaLocations::remote;
    if (choice == "local") return SchemaLocations::local;
    if (choice == "none") return SchemaLocations::none;
    throw ValueError("The setting CALYRA_SCHEMA_LOCATIONS is '" + choice +
                     "'; it must be one of 'all', 'remote', 'local' or 'none'.");
}

long http_timeout_seconds() {
    const std::string text = from_environment("CALYRA_HTTP_TIMEOUT", "");
    if (text.empty()) return DEFAULT_HTTP_TIMEOUT_SECONDS;
    long seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The type is signed, so "-5" parses and is refused by the range; 86400 passes, 86401 does
    // not.
    if (error != std::errc() || end != text.data() + text.size() || seconds < 1 || seconds > MAX_HTTP_TIMEOUT_SECONDS)
        throw ValueError("The setting CALYRA_HTTP_TIMEOUT must be a whole number of seconds from 1 to " +
                         std::to_string(MAX_HTTP_TIMEOUT_SECONDS) + ", not '" + text + "'.");
    return seconds;
}

}  // namespace calyra::settings
