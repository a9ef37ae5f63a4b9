#pragma once

// Internal to src/xsd: compiled schemas kept between runs.

#include <xercesc/framework/XMLGrammarPool.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace calyra::xsd::detail {

// The compiled grammars of a release from the per-user schema cache, kept
// serialised in <cache parent>/Calyra-grammars/<release>/<key>.grammar:
// beside the schema cache, not in it, so the cache lists and cleans only
// schemas. The key hashes the Xerces and Calyra versions and the main
// sources' paths and contents; the file itself lists every schema document
// the grammars were compiled from with a hash of its contents, and a hash
// of the serialised grammars. A file is used only when all of these still
// match, so a stale, truncated or corrupt file is compiled again and
// replaced. Only the newest file of a release is kept.
//
// Sources that are not all files of one release folder of the schema
// cache are never kept: load() finds nothing and store() does nothing.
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

    // Where the grammar files of every release live.
    static std::filesystem::path root();

    struct Document {
        std::string path;
        std::string content_hash;
    };

private:
    class Recorder;

    std::filesystem::path file_;  // empty when these sources are not kept
    std::vector<Document> documents_;
    std::unique_ptr<Recorder> recorder_;
};

}  // namespace calyra::xsd::detail
