/*
 * Answers which schema releases can be used without fetching, from two sources: the cache folder
 * and the bundled schema mirror. Both listings take folder names as candidates and keep those that
 * the matching single-version check confirms, so a folder without its dcc.xsd does not count.
 * releases_at_hand merges the two listings, while cache_release_offline copies a bundled release
 * into the cache.
 */
#include "calyra/releases.h"

#include <map>

#include "calyra/cache.h"
#include "calyra/errors.h"
#include "calyra/schema_mirror.h"
#include "support/settings.h"

namespace calyra {

namespace fs = std::filesystem;

namespace {

// "https://ptb.de/dcc/v3.3.0/dcc.xsd", as the publisher gives it.
std::string published_address(const std::string& version) {
    // The setting must contain "{version}": the 9 is the length of that marker, and without it
    // find yields npos and replace throws std::out_of_range.
    std::string address(settings::DEFAULT_DCC_RELEASE_URL);
    address.replace(address.find("{version}"), 9, version);
    return address;
}

std::vector<std::string> cached_versions() {
    std::vector<std::string> versions;
    try {
        std::error_code error;
        for (fs::directory_iterator entry(cache_dir_path(), error), end; !error && entry != end; entry.increment(error)) {
            std::string name = entry->path().filename().string();
            if (release_is_cached(name)) versions.push_back(name);
        }
    } catch (const std::exception&) {  // no cache folder: nothing cached
    }
    return versions;
}

// The versions of the mirror's "ptb.de/dcc/v<version>/dcc.xsd" files.
std::vector<std::string> bundled_versions() {
    std::vector<std::string> versions;
    const auto mirror = schema_mirror();
    if (!mirror) return versions;
    std::error_code error;
    for (fs::directory_iterator entry(mirror->folder() / "ptb.de" / "dcc", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // The folder "v3.1.1" is tried as "3.1.1"; a bare "v" leaves no version and is skipped.
        if (name.size() > 1 && name[0] == 'v' && bundled_release(name.substr(1))) versions.push_back(name.substr(1));
    }
    return versions;
}

}  // namespace

// Both an exception from the path lookup and a file system error count as not cached, so callers
// may pass any folder name.
bool release_is_cached(const std::string& version) {
    try {
        std::error_code ignored;
        return fs::is_regular_file(get_cache_folder_path(version, true) / "dcc.xsd", ignored);
    } catch (const std::exception&) {  // not a version
        return false;
    }
}

std::optional<fs::path> bundled_release(const std::string& version) {
    // The version becomes part of a file path below, so separators and ".." are refused before it
    // is put into the address.
    if (version.empty() || version.find_first_of("/\\") != std::string::npos || version.find("..") != std::string::npos)
        return std::nullopt;
    const auto mirror = schema_mirror();
    if (!mirror) return std::nullopt;
    const std::string address = published_address(version);
    if (!mirror->has(address)) return std::nullopt;
    // Dropping everything up to "://" turns the address into the mirror's relative path, such as
    // "ptb.de/dcc/v3.3.0/dcc.xsd".
    const fs::path file = mirror->folder() / address.substr(address.find("://") + 3);
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    return file;
}

void cache_release_offline(const std::string& version) {
    if (release_is_cached(version)) return;
    const auto bundled = bundled_release(version);
    if (!bundled) throw NotFoundError("release '" + version + "' is not available on this server");
    // Cached from the bundled files first, so that compiling finds it cached
    // and prints no note of where its files came from.
    CacheManager(version).cache_xsd_file(bundled->string());
}

std::vector<ReleaseAtHand> releases_at_hand() {
    std::map<std::string, ReleaseAtHand> found;
    for (const auto& version : cached_versions()) {
        // Either loop may be the first to create an entry, so both set the version; a release
        // found in both places ends up as one entry with both flags.
        found[version].version = version;
        found[version].cached = true;
    }
    for (const auto& version : bundled_versions()) {
        found[version].version = version;
        found[version].bundled = true;
    }
    std::vector<ReleaseAtHand> releases;
    // The map orders versions as text, so "10.0.0" would come before "2.4.0".
    for (auto& [version, release] : found) releases.push_back(std::move(release));
    return releases;
}

}  // namespace calyra
