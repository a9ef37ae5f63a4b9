#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace calyra::serve {

// Whether the release's main schema is in the schema cache.
bool release_is_cached(const std::string& version);

// The main schema of a release among the schemas that come with the
// programs (or the mirror CALYRA_SCHEMA_MIRROR names), as a local file; a
// schema compiled from it takes its imports from there too, never from the
// network.
std::optional<std::filesystem::path> bundled_release(const std::string& version);

struct ReleaseAtHand {
    std::string version;
    bool cached = false;
    bool bundled = false;
};

// The releases in the cache and among the bundled schemas, by version.
std::vector<ReleaseAtHand> releases_at_hand();

}  // namespace calyra::serve
