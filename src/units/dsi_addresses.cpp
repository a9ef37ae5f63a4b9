/*
 * Picks the issue page anew on each call, so later environment changes count.
 */
#include "units/dsi_addresses.h"

#include <cstdlib>

namespace calyra::units {

std::string issue_tracker_url() {
    const char* chosen = std::getenv("CALYRA_ISSUE_URL");
    return chosen && *chosen ? chosen : std::string(DEFAULT_ISSUE_TRACKER_URL);
}

}  // namespace calyra::units
