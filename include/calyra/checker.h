#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calyra/check.h"
#include "calyra/document.h"
#include "calyra/export.h"

namespace calyra {

// A file for check_many(): its path, and why it cannot be checked when the
// caller knows that already (a path that names nothing).
struct FileToCheck {
    std::string path;
    std::optional<std::string> failure;
};

// Checks documents with compiled schemas it keeps: each release's schema
// is built (or loaded from the cache) once, on first need, and serves every
// later document of that release.
//
// Thread contract: every member may be called from any number of threads
// at once. At most `workers` checks run at the same time, each with a
// compiled schema of its own (a schema never serves two threads at once);
// further calls wait for one to end. Preparing a document (reading its
// release, building a schema) takes turns across threads. check_many()
// runs on the calling thread and all workers, so it waits until every
// worker is free and holds them until it ends.
//
// Once a check of content runs, the unit library's notices are silenced
// process-wide: its findings already say what they would.
class CALYRA_API Checker {
public:
    struct Settings {
        std::size_t workers = 1;
        // Load schemas from their published address rather than the cache.
        bool ignore_cache = false;
        // Whether a schema that is neither bundled nor cached may be
        // fetched from the network.
        bool allow_network = true;
    };

    Checker();
    explicit Checker(Settings settings);
    ~Checker();
    Checker(const Checker&) = delete;
    Checker& operator=(const Checker&) = delete;

    // Checks the file at `path`. Never throws for anything the file holds or
    // lacks: a file that cannot be read or checked gives a finding of kind
    // error.
    Report check(const std::filesystem::path& path, const CheckOptions& options = {});
    // Checks a document already read; its name is the report's file.
    Report check(const Document& document, const CheckOptions& options = {});
    // Checks files `workers` at a time, handing each report to `deliver` on
    // the calling thread in the files' order. Memory does not grow with the
    // number of files. An exception of `deliver` ends the run.
    void check_many(const std::vector<FileToCheck>& files, const CheckOptions& options,
                    const std::function<void(Report&&)>& deliver);

    const Settings& settings() const;
    // The releases whose schemas it has built so far, by version.
    std::vector<std::string> releases_built() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace calyra
