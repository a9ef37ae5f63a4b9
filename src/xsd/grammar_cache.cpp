#include "xsd/grammar_cache.h"

#include <xercesc/framework/BinOutputStream.hpp>
#include <xercesc/framework/XMLGrammarPoolImpl.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/BinMemInputStream.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XercesVersion.hpp>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <charconv>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "support/atomic_file.h"
#include "support/errors.h"
#include "support/read_file.h"
#include "support/uri.h"
#include "support/user_cache.h"
#include "xsd/xerces_support.h"

#ifndef CALYRA_VERSION
#error "CALYRA_VERSION must name the release being built"
#endif

namespace calyra::xsd::detail {

using namespace xercesc;
namespace fs = std::filesystem;

namespace {

// The schema cache's folder name (the application's name); the grammar
// folder sits beside it.
constexpr std::string_view SCHEMA_CACHE_NAME = "Calyra";
constexpr std::string_view GRAMMAR_CACHE_NAME = "Calyra-grammars";
constexpr std::string_view FORMAT_LINE = "calyra-grammars 1\n";
constexpr std::string_view GRAMMAR_EXTENSION = ".grammar";

std::string content_hash(std::string_view bytes) {
    XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(hash.high64),
                  static_cast<unsigned long long>(hash.low64));
    return text;
}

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

// Reads one "<field> <rest>\n" line off the front of `text`.
std::optional<std::pair<std::string_view, std::string_view>> take_line(std::string_view& text) {
    auto end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    auto space = line.find(' ');
    if (space == std::string_view::npos) return std::pair{line, std::string_view{}};
    return std::pair{line.substr(0, space), line.substr(space + 1)};
}

std::optional<std::size_t> number(std::string_view text) {
    std::size_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The hash of the document at `path`: from `hashed` (documents read
// already), else from the file.
std::optional<std::string> current_hash(std::string_view path, const std::vector<GrammarCache::Document>& hashed) {
    for (const auto& document : hashed)
        if (document.path == path) return document.content_hash;
    std::optional<std::string> content = read_file(std::string(path));
    if (!content) return std::nullopt;
    return content_hash(*content);
}

// The serialised grammars of a file whose every listed schema document is
// unchanged, whose payload is whole, and that is in this build's format.
std::optional<std::string_view> trusted_payload(std::string_view text,
                                                const std::vector<GrammarCache::Document>& hashed) {
    if (!text.starts_with(FORMAT_LINE)) return std::nullopt;
    text.remove_prefix(FORMAT_LINE.size());
    auto count_line = take_line(text);
    auto count = count_line ? number(count_line->first) : std::nullopt;
    if (!count) return std::nullopt;
    for (std::size_t i = 0; i < *count; ++i) {
        auto document = take_line(text);
        if (!document) return std::nullopt;
        if (current_hash(document->second, hashed) != document->first) return std::nullopt;
    }
    auto payload_line = take_line(text);
    auto size = payload_line ? number(payload_line->first) : std::nullopt;
    if (!size || *size != text.size() || content_hash(text) != payload_line->second) return std::nullopt;
    return text;
}

// Collects what Xerces writes into one string.
class StringOutput : public BinOutputStream {
public:
    XMLFilePos curPos() const override { return bytes.size(); }
    void writeBytes(const XMLByte* const data, const XMLSize_t size) override {
        bytes.append(reinterpret_cast<const char*>(data), size);
    }
    std::string bytes;
};

}  // namespace

// Hands on what the wrapped resolver gives Xerces, noting each document's
// location and a hash of its bytes.
class GrammarCache::Recorder : public XMLEntityResolver {
public:
    Recorder(XMLEntityResolver* resolver, std::vector<Document>& documents)
        : resolver_(resolver), documents_(documents) {}

    InputSource* resolveEntity(XMLResourceIdentifier* resource) override {
        InputSource* source = resolver_->resolveEntity(resource);
        if (source && source->getSystemId() && *source->getSystemId()) documents_.push_back(note(*source));
        return source;
    }

private:
    static Document note(const InputSource& source) {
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
    std::vector<Document>& documents_;
};

fs::path GrammarCache::root() { return user_cache_dir(GRAMMAR_CACHE_NAME); }

GrammarCache::GrammarCache(const std::vector<std::string>& sources) {
    std::error_code error;
    fs::path cache;
    try {
        cache = fs::absolute(user_cache_dir(SCHEMA_CACHE_NAME), error).lexically_normal();
    } catch (const std::exception&) {
        return;
    }
    std::optional<std::string> release;
    std::string key = "xerces " XERCES_FULLVERSIONDOT " level " + std::to_string(XERCES_GRAMMAR_SERIALIZATION_LEVEL) +
                      " calyra " CALYRA_VERSION "\n";
    for (const std::string& source : sources) {
        std::optional<fs::path> path = local_path(source);
        std::optional<std::string> source_release = path ? release_of(*path, cache) : std::nullopt;
        if (!source_release || (release && *release != *source_release)) return;
        release = source_release;
        std::optional<std::string> content = read_file(path->string());
        if (!content) return;
        documents_.push_back({path->string(), content_hash(*content)});
        key += documents_.back().content_hash + " " + documents_.back().path + "\n";
    }
    if (release) file_ = root() / *release / (content_hash(key) + std::string(GRAMMAR_EXTENSION));
}

GrammarCache::~GrammarCache() = default;

std::unique_ptr<XMLGrammarPool> GrammarCache::load() const {
    if (file_.empty()) return nullptr;
    std::optional<std::string> text = read_file(file_.string());
    std::optional<std::string_view> payload = text ? trusted_payload(*text, documents_) : std::nullopt;
    if (!payload) return nullptr;
    auto pool = std::make_unique<XMLGrammarPoolImpl>(XMLPlatformUtils::fgMemoryManager);
    BinMemInputStream input(reinterpret_cast<const XMLByte*>(payload->data()), payload->size(),
                            BinMemInputStream::BufOpt_Reference);
    try {
        pool->deserializeGrammars(&input);
    } catch (...) {
        return nullptr;
    }
    return pool;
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
    std::string text(FORMAT_LINE);
    text += std::to_string(documents_.size()) + "\n";
    for (const Document& document : documents_) {
        // Only local files can be checked again without fetching them.
        if (is_web_address(document.path) || document.path.find('\n') != std::string::npos) return;
        text += document.content_hash + " " + document.path + "\n";
    }
    StringOutput grammars;
    try {
        pool.serializeGrammars(&grammars);
    } catch (...) {
        return;
    }
    text += std::to_string(grammars.bytes.size()) + " " + content_hash(grammars.bytes) + "\n";
    text += grammars.bytes;

    std::error_code error;
    fs::create_directories(file_.parent_path(), error);
    try {
        write_file_atomically(file_, text);
    } catch (const RuntimeError&) {
        return;  // keeping the grammars only saves time; the run goes on without
    }
    for (const auto& entry : fs::directory_iterator(file_.parent_path(), error)) {
        const fs::path& other = entry.path();
        if (other != file_ && other.extension() == GRAMMAR_EXTENSION && !other.filename().string().starts_with('.'))
            fs::remove(other, error);
    }
}

}  // namespace calyra::xsd::detail
