#include "calyra/cache.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <exception>
#include <fstream>
#include <iostream>
#include <set>
#include <system_error>
#include <vector>

#include "calyra/version.h"
#include "support/errors.h"
#include "support/folder_update.h"
#include "support/http.h"
#include "support/regex.h"
#include "support/settings.h"
#include "support/user_cache.h"
#include "xml/element.h"
#include "xml/element_parser.h"

namespace calyra {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view XML_SCHEMA_NAMESPACE = "http://www.w3.org/2001/XMLSchema";

// A release has a handful of schema files of some hundred kilobytes; these
// bounds stop a server that names new files without end (or, under update,
// the same ones over and over) before it fills the memory.
constexpr int MAX_FILES_PER_CALL = 1000;
constexpr std::size_t MAX_BYTES_PER_CALL = 256 * 1024 * 1024;

// Local schema files are bounded like fetched ones.
constexpr std::size_t MAX_LOCAL_FILE_BYTES = http::MAX_BODY_BYTES;

// An xs:import tag and, within the same tag (line breaks allowed), its
// schemaLocation; group 1 is the location.
const Regex& regex_xs_import() {
    static const Regex pattern(R"re(xs:import(?:[^>]*?\n)*?[^>]*?schemaLocation="([^"]*)")re");
    return pattern;
}

const Regex& version_pattern() {
    static const Regex pattern(R"(^\d+\.\d+\.\d+)");
    return pattern;
}

const char* const VERSION_MESSAGE = "The provided version does not match the structure 'X.Y.Z' or 'X.Y.Z-modifier'.";

[[noreturn]] void fail_on_file(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// The cache root, or why there is none. Resolved and created once; a
// failure is kept for the operations that need the folder, so that the
// programs still start (and print their help) without it.
struct CacheRoot {
    fs::path path;
    std::exception_ptr failure;
};

CacheRoot resolve_cache_root() {
    try {
        fs::path root = fs::absolute(user_cache_dir(APPLICATION_NAME));
        fs::create_directories(root);
        if (!fs::is_directory(root)) fail_on_file("cannot create the cache folder", root, ENOTDIR);
        return {std::move(root), nullptr};
    } catch (const std::exception&) {
        return {{}, std::current_exception()};
    }
}

const CacheRoot& cache_root() {
    static const CacheRoot root = resolve_cache_root();
    return root;
}

std::string lower_case(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

// Whether a location is fetched rather than read from disk.
bool is_web_address(std::string_view uri) { return lower_case(uri.substr(0, 4)) == "http"; }

// Whether a location names a document on the web wherever it is read from.
bool names_web_address(std::string_view uri) {
    const std::string start = lower_case(uri.substr(0, 8));
    return start.starts_with("http://") || start.starts_with("https://");
}

std::string file_name_of(std::string_view uri) {
    const auto slash = uri.rfind('/');
    std::string name(slash == std::string_view::npos ? uri : uri.substr(slash + 1));
    if (name.empty() || name == "." || name == "..")
        throw ValueError("Cannot cache '" + std::string(uri) + "': its last path component is not a file name.");
    return name;
}

// A path as it may stand inside an attribute value, in either quoting.
std::string xml_escaped(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&apos;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

// The first characters of a text, as a message may show them: line breaks
// and tabs as spaces, other control characters as '?'.
std::string beginning_of(std::string_view text) {
    constexpr std::size_t shown = 60;
    std::size_t end = std::min(text.size(), shown);
    while (end < text.size() && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    std::string start;
    for (char c : text.substr(0, end)) {
        if (c == '\n' || c == '\r' || c == '\t')
            start += ' ';
        else
            start += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    }
    return end < text.size() ? start + "..." : start;
}

// The parsed document when `text` is an XML schema: well-formed, its root
// `schema` in the XML Schema namespace. Anything else fails, saying what
// came instead.
xml::Element parse_schema(std::string_view uri, bool from_network, std::string_view text) {
    const std::string what = from_network ? "Failed to fetch '" + std::string(uri) + "': the answer is "
                                          : "Cannot cache '" + std::string(uri) + "': the file is ";
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        throw RuntimeError(what + "empty, not an XML schema.");
    const std::string shown = " It begins with \"" + beginning_of(text) + "\".";
    xml::Element root;
    try {
        root = xml::parse_element_tree(text);
    } catch (const ValueError& error) {
        throw RuntimeError(what + "not an XML schema. " + error.what() + shown);
    }
    if (root.uri != XML_SCHEMA_NAMESPACE || root.local_name != "schema")
        throw RuntimeError(what + "not an XML schema. Its root element is '" + root.expanded_name() +
                           "', not 'schema' of the namespace '" + std::string(XML_SCHEMA_NAMESPACE) + "'." + shown);
    return root;
}

[[noreturn]] void refuse_local_location(std::string_view location, std::string_view network_file) {
    throw ValueError("The schema location '" + std::string(location) + "' in '" + std::string(network_file) +
                     "' is a local path inside a schema fetched from the network; it is not read.");
}

// A schema from the network may only name web addresses: its cached copy
// is read from disk, where any other location would name a local file.
// Holds for every element that names a schema document, however written.
void check_named_locations(std::string_view network_file, const xml::Element& element) {
    static const std::set<std::string, std::less<>> naming = {"import", "include", "redefine", "override"};
    if (element.uri == XML_SCHEMA_NAMESPACE && naming.contains(element.local_name))
        for (const auto& attribute : element.attributes)
            if (attribute.uri.empty() && attribute.local_name == "schemaLocation" &&
                !names_web_address(attribute.value))
                refuse_local_location(attribute.value, network_file);
    for (const auto& child : element.children) check_named_locations(network_file, child);
}

// Fails unless `text` is an XML schema that, when it comes from the
// network, names web addresses only.
void check_schema(std::string_view uri, bool from_network, std::string_view text) {
    const xml::Element schema = parse_schema(uri, from_network, text);
    if (from_network) check_named_locations(uri, schema);
}

std::string read_local_text(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error) fail_on_file("cannot read", path, error.value());
    if (fs::is_directory(status)) fail_on_file("cannot read", path, EISDIR);
    if (!fs::is_regular_file(status)) throw ValueError("Cannot cache '" + path.string() + "': it is not a regular file.");
    std::ifstream in(path, std::ios::binary);
    if (!in) fail_on_file("cannot read", path, errno);
    std::string text;
    char buffer[64 * 1024];
    // Read in pieces: the bound holds even for a file that grows meanwhile.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > MAX_LOCAL_FILE_BYTES)
            throw ValueError("Cannot cache '" + path.string() + "': it is larger than " +
                             std::to_string(MAX_LOCAL_FILE_BYTES) + " bytes.");
    }
    if (in.bad()) fail_on_file("cannot read", path, EIO);
    return text;
}

// The body of a successful answer; an error page is never taken for a schema.
std::string fetch_text(std::string_view uri) {
    const std::string address(uri);
    http::Response response = http::get(address);
    if (response.status != 200)
        throw RuntimeError("Failed to fetch '" + address + "': the server answered with status " +
                           std::to_string(response.status) + ".");
    if (response.final_url == settings::dcc_portal_url())
        throw RuntimeError("Failed to fetch '" + address + "': it leads to the publisher's portal page '" +
                           response.final_url + "' instead of a schema.");
    return std::move(response.body);
}

// One call of CacheManager::cache_xsd_file. Every file is fetched (or read)
// and rewritten in memory first; files() are written only once all arrived.
class CachingRun {
public:
    CachingRun(fs::path folder, bool update_cache, std::string_view requested)
        : folder_(std::move(folder)), update_cache_(update_cache), requested_(requested) {}

    // Caches `uri` and its imports; `network_file` is the address of the
    // fetched schema that names `uri`, empty when a local file or the caller
    // named it. Returns the path that the cached copy will have.
    fs::path cache(std::string_view uri, std::string_view network_file) {
        const std::string name = file_name_of(uri);
        if (!network_file.empty() && !names_web_address(uri)) refuse_local_location(uri, network_file);
        const fs::path target = folder_ / name;
        // A file met again among its own imports is an import cycle: it
        // gets its local path without being fetched again.
        if (in_progress_.contains(name)) return target;
        if (!update_cache_ && (names_written_.contains(name) || fs::exists(target))) return target;

        in_progress_.insert(name);
        const bool from_network = is_web_address(uri);
        std::string text = obtain(uri, from_network);
        check_schema(uri, from_network, text);

        std::vector<std::string> locations;
        for (const auto& match : regex_xs_import().find_all(text)) locations.emplace_back(match.group(1));
        for (const auto& location : locations)
            replace_all(text, location, xml_escaped(cache(location, from_network ? uri : "").string()));
        files_.emplace_back(name, std::move(text));
        names_written_.insert(name);
        in_progress_.erase(name);
        return target;
    }

    // Name and text of every file to write, imports before their importers;
    // a name may come again under update, the last text wins.
    const std::vector<NamedText>& files() const { return files_; }

private:
    std::string obtain(std::string_view uri, bool from_network) {
        if (++files_read_ > MAX_FILES_PER_CALL) too_much(std::to_string(MAX_FILES_PER_CALL) + " files");
        std::string text = from_network ? fetch_text(uri) : read_local_text(std::string(uri));
        bytes_read_ += text.size();
        if (bytes_read_ > MAX_BYTES_PER_CALL) too_much(std::to_string(MAX_BYTES_PER_CALL / (1024 * 1024)) + " MiB");
        return text;
    }

    [[noreturn]] void too_much(const std::string& bound) const {
        throw RuntimeError("Caching '" + requested_ + "' stopped: the schemas it imports come to more than " + bound +
                           ", far beyond any release.");
    }

    fs::path folder_;
    bool update_cache_;
    std::string requested_;
    std::vector<NamedText> files_;
    std::set<std::string> names_written_;
    std::set<std::string> in_progress_;
    int files_read_ = 0;
    std::size_t bytes_read_ = 0;
};

// Releases are staged beside the cache root, never inside it, so that no
// listing or cleaning of the cache ever meets a half-made release.
fs::path staging_parent() { return fs::canonical(cache_dir_path()).parent_path(); }
std::string staging_prefix() { return "." + cache_dir_path().filename().string() + "-staging-"; }

}  // namespace

void prepare_cache_dir() { cache_root(); }

const fs::path& cache_dir_path() {
    const CacheRoot& root = cache_root();
    if (root.failure) std::rethrow_exception(root.failure);
    return root.path;
}

CacheLock::CacheLock()
    : lock_(cache_dir_path(), "Waiting for another Calyra process to finish with the schema cache...") {}

void check_schema_online_file(std::string_view version) {
    const std::string url = settings::dcc_release_url(version);
    const http::Response response = http::get(url);
    if (response.status == 200 && response.final_url != settings::dcc_portal_url()) return;
    throw NotFoundError("Release '" + std::string(version) +
                        "' was not found. Please, make sure that the XSD is published at '" + url + "'.");
}

fs::path get_cache_folder_path(const std::optional<std::string>& dcc_xsd_version, bool not_found_ok) {
    if (!dcc_xsd_version) return cache_dir_path();
    const std::string& version = *dcc_xsd_version;
    // One plain name below the cache root, never a path that leads elsewhere.
    if (version.empty() || version == "." || version == ".." ||
        version.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
        throw ValueError(VERSION_MESSAGE);
    fs::path folder = cache_dir_path() / version;
    if (!not_found_ok && !fs::exists(folder))
        throw NotFoundError("DCC version " + version + " was not found within the cached files.");
    return folder;
}

CacheManager::CacheManager(std::string_view version) {
    if (!version_pattern().match(version) || version.find_first_of("/\\") != std::string_view::npos)
        throw ValueError(VERSION_MESSAGE);
    _version_cache_path = cache_dir_path() / std::string(version);
}

std::string CacheManager::version() const { return _version_cache_path.filename().string(); }

fs::path CacheManager::cache_xsd_file(std::string_view uri, bool update_cache, bool verbose) const {
    const fs::path target = _version_cache_path / file_name_of(uri);
    // A cached file is served without the network and without the lock.
    if (!update_cache && fs::exists(target)) return target;

    const CacheLock lock;
    CachingRun run(_version_cache_path, update_cache, uri);
    run.cache(uri, "");
    if (run.files().empty()) return target;  // another process cached it meanwhile
    write_files_at_once(_version_cache_path, run.files(), staging_parent(), staging_prefix());
    if (verbose)
        for (const auto& [name, text] : run.files())
            std::cout << "[Cache Added]: " << (_version_cache_path / name).string() << '\n';
    return target;
}

void CacheManager::purge(bool remove_folder, bool verbose) const {
    const CacheLock lock;
    if (!fs::exists(_version_cache_path)) {
        std::cout << "No cache found\n";
        return;
    }
    if (verbose) std::cout << "Removing cache from DCC version " << version() << '\n' << std::string(42, '-') << '\n';

    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(_version_cache_path)) entries.push_back(entry.path());
    for (const auto& entry : entries) {
        // Files only: a folder found here was not put there by the cache.
        if (::unlink(entry.c_str()) != 0) fail_on_file("cannot remove", entry, errno);
        if (verbose) std::cout << "[Cache Removed]: " << entry.string() << '\n';
    }
    if (!remove_folder) return;
    if (::rmdir(_version_cache_path.c_str()) != 0) fail_on_file("cannot remove", _version_cache_path, errno);
    if (verbose) std::cout << "[Cache Removed]: " << _version_cache_path.string() << '\n';
}

}  // namespace calyra
