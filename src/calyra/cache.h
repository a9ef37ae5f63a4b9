#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/folder_lock.h"

namespace calyra {

// Resolves the per-user schema cache root ($XDG_CACHE_HOME/Calyra, else
// ~/.cache/Calyra) and creates it with its parents, as programs do at
// start-up. A failure waits for the first operation that needs the folder
// (cache_dir_path() throws it), so that everything else still works.
void prepare_cache_dir();

// The cache root, the same path for the whole process. Throws the failure
// to resolve or create it.
const std::filesystem::path& cache_dir_path();

// While it lives, no other process of this program adds, updates or removes
// cached files (the operations below take it themselves; a caller takes it
// too when a decision must hold until they are done). Reading needs none.
class CacheLock {
public:
    CacheLock();

private:
    FolderLock lock_;
};

// Fails with NotFoundError when the release's main schema is not published:
// its release URL answers with a status other than 200 or ends up at the
// publisher's portal page.
void check_schema_online_file(std::string_view version);

// The cache root when no version is given, else the version's folder, which
// must exist unless `not_found_ok` (NotFoundError otherwise). The version is
// used as given, but must be one plain folder name (ValueError with the
// version message otherwise: "..", "/x", "a/b").
std::filesystem::path get_cache_folder_path(const std::optional<std::string>& dcc_xsd_version = std::nullopt,
                                            bool not_found_ok = false);

// What caching a schema did, for the command that asked to tell its user.
struct CachedSchema {
    std::filesystem::path path;                // the local copy of the schema asked for
    std::vector<std::filesystem::path> added;  // the files written, imports first; none when it was cached
    // "Note: schema files taken from the copies in '<folder>' ..." when some
    // came from the bundled copies instead of the network; else empty.
    std::string note;
};

// "[Cache Added]: <path>" on `out` for every file added, then the note, if
// any, on `err`: what dcc-cache shows.
void report_added(const CachedSchema& cached, std::ostream& out, std::ostream& err);

// The cached schema files of one release, in the folder named by its
// version: each file named by the last component of its address, every
// import location in it rewritten to the local copy of that import.
class CacheManager {
public:
    // Throws ValueError for a text that does not start with "X.Y.Z" or that
    // holds a path separator. Touches nothing on disk.
    explicit CacheManager(std::string_view version);

    std::string version() const;

    // Caches the schema at `uri` (an http(s) address or a local path) and,
    // first, every schema it imports; tells the local copy's path and what
    // was written. An existing copy is returned untouched unless
    // `update_cache`. All or nothing: the files are written together once
    // every one of them has arrived and proved to be an XML schema; a
    // failure leaves the version folder as it was (or absent). A schema from
    // the network may name only web addresses.
    CachedSchema cache_xsd_file(std::string_view uri, bool update_cache = false) const;

    // Deletes every file of the version folder, and the folder itself with
    // `remove_folder`. Writes "No cache found" to `out` when there is no
    // folder, and with `verbose` a heading and "[Cache Removed]: <path>" for
    // every file (and the folder) as it goes.
    void purge(std::ostream& out, bool remove_folder = false, bool verbose = true) const;

private:
    std::filesystem::path _version_cache_path;
};

}  // namespace calyra
