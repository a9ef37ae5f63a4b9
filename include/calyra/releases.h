#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "calyra/export.h"

namespace calyra {

// Whether the release's main schema is in the schema cache.
CALYRA_API bool release_is_cached(const std::string& version);

// The main schema of a release among the schemas that come with the
// programs (or the mirror CALYRA_SCHEMA_MIRROR names), as a local file; a
// schema compiled from it takes its imports from there too, never from the
// network.
CALYRA_API std::optional<std::filesystem::path> bundled_release(const std::string& version);

// Makes the release usable without the network: when it is not cached, it
// is cached from the bundled schemas. Throws NotFoundError when it is
// neither cached nor bundled.
CALYRA_API void cache_release_offline(const std::string& version);

struct ReleaseAtHand {
    std::string version;
    bool cached = false;
    bool bundled = false;
};

// The releases in the cache and among the bundled schemas, by version.
CALYRA_API std::vector<ReleaseAtHand> releases_at_hand();

}  // namespace calyra
