#pragma once

// Internal to src/xsd: compiled schemas kept between runs.

#include <xercesc/framework/XMLGrammarPool.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xsd/grammar_file.h"

namespace calyra::xsd::detail {

// The compiled grammars of a release from the per-user schema cache, kept
// serialised in <cache parent>/Calyra-grammars/<release>/<name>.grammar:
// beside the schema cache, not in it, so the cache lists and cleans only
// schemas. The name hashes the release, the Xerces version and build
// recipe, the Calyra version and the main sources' paths and contents; the
// file repeats all of these and lists every schema document the grammars
// were compiled from with a hash of its contents (grammar_file.h). A file
// is used only when it is authenticated as this user's under the user's
// key and all of these still match, so a forged, stale, swapped, truncated
// or corrupt file is compiled again and replaced. Only the newest file of
// a release is kept.
//
// Sources that are not all files of one release folder of the schema
// cache are never kept, nor is anything when the user's key cannot be
// kept: load() finds nothing and store() does nothing.
class GrammarCache {
public:
    explicit GrammarCache(const std::vector<std::string>& sources);
    ~GrammarCache();
    GrammarCache(const GrammarCache&) = delete;
    GrammarCache& operator=(const GrammarCache&) = delete;

    // The kept grammars, or null when there are none to trust.
    std::unique_ptr<xercesc::XMLGrammarPool> load() const;

    // `resolver` as it is, noting every schema document it hands to Xerces;
    // store() needs these.
    xercesc::XMLEntityResolver* recording(xercesc::XMLEntityResolver* resolver);

    // Whether the text of source `index` is the one the kept grammars were
    // compiled from.
    bool compiled_from(std::size_t index, std::string_view text) const;

    // Keeps the grammars just compiled for later runs and removes the
    // release's older files. Failures are ignored: the cache only saves time.
    void store(xercesc::XMLGrammarPool& pool) const;

private:
    class Recorder;

    std::filesystem::path file_;  // empty when these sources are not kept
    std::optional<GrammarKey> key_;
    std::string release_;
    std::vector<GrammarSource> documents_;
    std::unique_ptr<Recorder> recorder_;
};

}  // namespace calyra::xsd::detail
