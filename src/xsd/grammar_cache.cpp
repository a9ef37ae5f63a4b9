#include "xsd/grammar_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>

#include <system_error>

#include "support/atomic_file.h"
#include "calyra/errors.h"
#include "support/read_file.h"
#include "support/uri.h"
#include "support/user_cache.h"
#include "xsd/grammar_key.h"
#include "xsd/grammar_serialisation.h"
#include "xsd/grammar_store.h"
#include "xsd/grammar_store_folder.h"
#include "xsd/xerces_support.h"

namespace calyra::xsd::detail {

using namespace xercesc;
namespace fs = std::filesystem;

namespace {

// The schema cache's folder name (the application's name); the grammar
// folder sits beside it.
constexpr std::string_view SCHEMA_CACHE_NAME = "Calyra";

// A listed schema document is read to check its hash: a regular file of a
// schema's size at most (the release bound), never a pipe or device.
constexpr std::size_t MAX_SOURCE_BYTES = 256u << 20;

using uri::is_web_address;

// A local source as an absolute path; absent for a web address.
std::optional<fs::path> local_path(std::string_view location) {
    if (is_web_address(location)) return std::nullopt;
    if (location.starts_with("file://")) location.remove_prefix(7);
    std::error_code error;
    fs::path path = fs::absolute(fs::path(location), error).lexically_normal();
    if (error) return std::nullopt;
    return path;
}

// The release folder name when `path` is a file directly inside a release
// folder of the schema cache at `cache`.
std::optional<std::string> release_of(const fs::path& path, const fs::path& cache) {
    fs::path inside = path.lexically_relative(cache);
    if (std::distance(inside.begin(), inside.end()) != 2) return std::nullopt;
    std::string release = inside.begin()->string();
    if (release == "." || release == "..") return std::nullopt;
    return release;
}

// The hash of the document at `path`: from `hashed` (documents read
// already), else from the file.
std::optional<std::string> current_hash(const std::string& path, const std::vector<GrammarSource>& hashed) {
    for (const auto& document : hashed)
        if (document.path == path) return document.content_hash;
    std::optional<std::string> content = read_regular_file(path, MAX_SOURCE_BYTES, true);
    if (!content) return std::nullopt;
    return content_hash(*content);
}

// The serialised grammars of an authentic file that stands for these very
// sources, release and build, and whose every listed schema document is
// unchanged.
std::optional<std::string_view> trusted_payload(std::string_view text, const GrammarKey& key,
                                                const GrammarHeader& expected) {
    std::optional<GrammarFile> file = authenticated_grammar_file(text, key);
    if (!file || file->header.release != expected.release || file->header.build != expected.build ||
        file->header.name != expected.name)
        return std::nullopt;
    for (const GrammarSource& source : file->header.sources)
        if (current_hash(source.path, expected.sources) != source.content_hash) return std::nullopt;
    return file->payload;
}

// Makes room for a grammar file at `file`: anything there that is not a
// regular file (a link, a pipe) is removed, so it is replaced, never
// written through.
void clear_the_way(const fs::path& file) {
    struct stat status {};
    if (::lstat(file.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        ::unlink(file.c_str());
}

}  // namespace

// Hands on what the wrapped resolver gives Xerces, noting each document's
// location and a hash of its bytes.
class GrammarCache::Recorder : public XMLEntityResolver {
public:
    Recorder(XMLEntityResolver* resolver, std::vector<GrammarSource>& documents)
        : resolver_(resolver), documents_(documents) {}

    InputSource* resolveEntity(XMLResourceIdentifier* resource) override {
        InputSource* source = resolver_->resolveEntity(resource);
        if (source && source->getSystemId() && *source->getSystemId()) documents_.push_back(note(*source));
        return source;
    }

private:
    static GrammarSource note(const InputSource& source) {
        std::string bytes;
        std::unique_ptr<BinInputStream> stream(source.makeStream());
        XMLByte buffer[16384];
        while (stream) {
            XMLSize_t read = stream->readBytes(buffer, sizeof buffer);
            if (read == 0) break;
            bytes.append(reinterpret_cast<const char*>(buffer), read);
        }
        return {utf8(source.getSystemId()), content_hash(bytes)};
    }

    XMLEntityResolver* resolver_;
    std::vector<GrammarSource>& documents_;
};

GrammarCache::GrammarCache(const std::vector<std::string>& sources) {
    std::error_code error;
    fs::path cache;
    try {
        cache = fs::absolute(user_cache_dir(SCHEMA_CACHE_NAME), error).lexically_normal();
    } catch (const std::exception&) {
        return;
    }
    std::optional<std::string> release;
    std::string name_key = grammar_build_identity() + "\n";
    for (const std::string& source : sources) {
        std::optional<fs::path> path = local_path(source);
        std::optional<std::string> source_release = path ? release_of(*path, cache) : std::nullopt;
        if (!source_release || (release && *release != *source_release)) return;
        release = source_release;
        std::optional<std::string> content = read_file(path->string());
        if (!content) return;
        documents_.push_back({path->string(), content_hash(*content)});
        name_key += documents_.back().content_hash + " " + documents_.back().path + "\n";
    }
    if (!release) return;
    key_ = user_grammar_key();
    if (!key_) return;
    release_ = *release;
    name_key = "release " + release_ + "\n" + name_key;
    try {
        file_ = grammar_store_root() / release_ / (content_hash(name_key) + std::string(GRAMMAR_EXTENSION));
    } catch (const std::exception&) {
        file_.clear();
    }
}

GrammarCache::~GrammarCache() = default;

std::unique_ptr<XMLGrammarPool> GrammarCache::load() const {
    if (file_.empty()) return nullptr;
    std::optional<std::string> text = read_regular_file(file_, MAX_GRAMMAR_FILE_BYTES, false);
    if (!text) return nullptr;
    const GrammarHeader expected{release_, grammar_build_identity(), file_.stem().string(), documents_};
    std::optional<std::string_view> payload = trusted_payload(*text, *key_, expected);
    if (!payload) return nullptr;
    return deserialised_grammars(*payload);
}

bool GrammarCache::compiled_from(std::size_t index, std::string_view text) const {
    return !file_.empty() && index < documents_.size() && documents_[index].content_hash == content_hash(text);
}

XMLEntityResolver* GrammarCache::recording(XMLEntityResolver* resolver) {
    recorder_ = std::make_unique<Recorder>(resolver, documents_);
    return recorder_.get();
}

void GrammarCache::store(XMLGrammarPool& pool) const {
    if (file_.empty()) return;
    for (const GrammarSource& document : documents_) {
        // Only local files can be checked again without fetching them.
        if (is_web_address(document.path) || document.path.find('\n') != std::string::npos) return;
    }
    std::optional<std::string> grammars = serialised_grammars(pool);
    if (!grammars) return;
    const GrammarHeader header{release_, grammar_build_identity(), file_.stem().string(), documents_};
    std::string text = compose_grammar_file(header, *grammars, *key_);
    if (text.size() > MAX_GRAMMAR_FILE_BYTES) return;  // could never be read back

    std::error_code error;
    fs::create_directories(file_.parent_path(), error);
    clear_the_way(file_);
    try {
        write_file_atomically(file_, text);
    } catch (const RuntimeError&) {
        return;  // keeping the grammars only saves time; the run goes on without
    }
    // Older files of the release, and whatever else cannot be loaded, go.
    tidy_grammar_folder(file_.parent_path(), file_, [](const fs::path&) { return true; });
}

}  // namespace calyra::xsd::detail
