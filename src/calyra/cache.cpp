#include "calyra/cache.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <exception>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <system_error>
#include <vector>

#include "calyra/schema_mirror.h"
#include "calyra/version.h"
#include "calyra/errors.h"
#include "xml/markup_escape.h"
#include "support/folder_update.h"
#include "support/http.h"
#include "support/regex.h"
#include "support/settings.h"
#include "support/uri.h"
#include "support/user_cache.h"
#include "xml/element.h"
#include "xml/element_parser.h"

namespace calyra {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view XML_SCHEMA_NAMESPACE = "http://www.w3.org/2001/XMLSchema";

// A release has a handful of schema files of some hundred kilobytes; these
// bounds stop a server that names new files without end before it fills
// the memory.
constexpr int MAX_FILES_PER_CALL = 1000;
constexpr std::size_t MAX_BYTES_PER_CALL = 256 * 1024 * 1024;

// Local schema files are bounded like fetched ones.
constexpr std::size_t MAX_LOCAL_FILE_BYTES = http::MAX_BODY_BYTES;

// A schemaLocation attribute in either quoting, preceded by white space
// (so not xsi:schemaLocation); group 2 or 3 is the value as written.
const Regex& schema_location_attribute() {
    static const Regex pattern(R"re((\s)schemaLocation\s*=\s*(?:"([^"]*)"|'([^']*)'))re");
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

// The last component of a location's path: of the path part for a URI,
// of the whole text for a local path.
std::string file_name_of(std::string_view location) {
    const std::string path = uri::has_scheme(location) ? uri::parse(location).path : std::string(location);
    const auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        throw ValueError("Cannot cache '" + std::string(location) + "': its last path component is not a file name.");
    return name;
}

// A path as it may stand inside an attribute value, in either quoting.
std::string xml_escaped(std::string_view text) {
    std::string escaped;
    xml::append_markup_escaped(escaped, text);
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

// Every schema document a schema names (import, include, redefine,
// override, by any prefix), in document order, as its attribute holds it.
void collect_locations(const xml::Element& element, std::vector<std::string>& locations) {
    static const std::set<std::string, std::less<>> naming = {"import", "include", "redefine", "override"};
    if (element.uri == XML_SCHEMA_NAMESPACE && naming.contains(element.local_name))
        for (const auto& attribute : element.attributes)
            if (attribute.uri.empty() && attribute.local_name == "schemaLocation" && !attribute.value.empty())
                locations.push_back(attribute.value);
    for (const auto& child : element.children) collect_locations(child, locations);
}

// An attribute value as written, its character and entity references
// replaced (the five predefined entities; others stay as written).
std::string attribute_value(std::string_view written) {
    xml::Element element;
    try {
        const char quote = written.find('"') == std::string_view::npos ? '"' : '\'';
        element = xml::parse_element_tree("<a v=" + (quote + std::string(written) + quote) + "/>");
    } catch (const ValueError&) {
        return std::string(written);
    }
    return element.attributes.empty() ? std::string(written) : element.attributes.front().value;
}

// Every schemaLocation attribute whose value is one of `local_paths`' keys
// gets the path instead, in the attribute's own quoting.
std::string with_locations_rewritten(const std::string& text, const std::map<std::string, std::string>& local_paths) {
    std::string rewritten;
    std::size_t copied = 0;
    for (const auto& match : schema_location_attribute().find_all(text)) {
        const bool double_quoted = match.matched(2);
        const int group = double_quoted ? 2 : 3;
        const auto found = local_paths.find(attribute_value(match.group(group)));
        if (found == local_paths.end()) continue;
        rewritten.append(text, copied, match.start(group) - copied);
        rewritten += xml_escaped(found->second);
        copied = match.end(group);
    }
    rewritten.append(text, copied);
    return rewritten;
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

// The body of a successful answer and the address it came from after
// redirects; an error page is never taken for a schema.
http::Response fetch(std::string_view uri) {
    const std::string address(uri);
    http::Response response = http::get(address);
    if (response.status != 200)
        throw RuntimeError("Failed to fetch '" + address + "': the server answered with status " +
                           std::to_string(response.status) + ".");
    if (response.final_url == settings::dcc_portal_url())
        throw RuntimeError("Failed to fetch '" + address + "': it leads to the publisher's portal page '" +
                           response.final_url + "' instead of a schema.");
    if (response.final_url.empty()) response.final_url = address;
    return response;
}

// The address the publisher gives a release's main file. Where the release
// URL setting points elsewhere (a mirror of the publisher), a bundled copy
// of the published file stands in for the file at the setting's address.
std::string published_release_url(std::string_view version) {
    std::string url(settings::DEFAULT_DCC_RELEASE_URL);
    replace_all(url, "{version}", std::string(version));
    return url;
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

// A schema's text and the address its own locations are read against.
struct Obtained {
    std::string text;
    std::string base;
    bool from_network;
};

// One call of CacheManager::cache_xsd_file. Every file is fetched (or read)
// and rewritten in memory first; files() are written only once all arrived.
class CachingRun {
public:
    CachingRun(fs::path folder, bool update_cache, std::string_view requested)
        : release_url_(settings::dcc_release_url(folder.filename().string())),
          published_url_(published_release_url(folder.filename().string())),
          folder_(std::move(folder)),
          update_cache_(update_cache),
          mirror_(schema_mirror()),
          prefer_mirror_(!uri::is_web_address(requested)),
          fetches_("Caching '" + std::string(requested) + "'", "the schemas it imports", MAX_FILES_PER_CALL,
                   MAX_BYTES_PER_CALL) {}

    // Caches the schema at `location` and what it names; returns the path
    // its cached copy has. Each address is obtained once per call and gets
    // its own file: named by its last path component, or, when another
    // address has that name already, by the name with "-2", "-3"... added.
    fs::path cache(const std::string& location) {
        if (const auto known = names_.find(location); known != names_.end()) return folder_ / known->second;
        const std::string name = free_name(file_name_of(location));
        names_.emplace(location, name);
        taken_.insert(name);
        const fs::path target = folder_ / name;
        if (!update_cache_ && fs::exists(target)) return target;

        Obtained schema = obtain(location);
        const xml::Element root = parse_schema(location, schema.from_network, schema.text);
        std::vector<std::string> locations;
        collect_locations(root, locations);
        std::map<std::string, std::string> local_paths;
        for (const auto& named : locations) {
            const std::string address = uri::resolve_location(named, schema.base);
            if (schema.from_network && !uri::is_web_address(address)) refuse_local_location(named, location);
            local_paths[named] = cache(address).string();
        }
        // Web addresses are replaced wherever they stand (comments too);
        // other locations, short texts that may occur anywhere, only as
        // the attribute values they are.
        for (const auto& [named, path] : local_paths)
            if (uri::is_web_address(named)) replace_all(schema.text, named, xml_escaped(path));
        files_.emplace_back(name, with_locations_rewritten(schema.text, local_paths));
        return target;
    }

    // Name and text of every file to write, imports before their importers.
    const std::vector<NamedText>& files() const { return files_; }

    // The note on the copies taken from the mirror, or empty when none was.
    std::string mirror_note() const {
        if (from_mirror_.empty()) return "";
        const std::string taken = "Note: schema files taken from the copies in '" + mirror_->folder().string() + "'";
        if (network_failure_.empty()) return taken + " instead of the network: " + listed(from_mirror_) + ".";
        return taken + ", as the network could not deliver them (" + network_failure_ + "): " + listed(from_mirror_) +
               ".";
    }

private:
    std::string free_name(const std::string& name) const {
        if (!taken_.contains(name)) return name;
        const fs::path plain(name);
        for (int number = 2;; ++number) {
            std::string candidate = plain.stem().string() + "-" + std::to_string(number) + plain.extension().string();
            if (!taken_.contains(candidate)) return candidate;
        }
    }

    Obtained obtain(const std::string& location) {
        if (uri::is_web_address(location)) return obtain_web(location);
        const std::optional<std::string> path = uri::local_file(location);
        if (!path)
            throw ValueError("Cannot cache '" + location + "': it is neither a web address nor a local file.");
        std::string text = read_local_text(*path);
        fetches_.count_file(text.size());
        return {std::move(text), *path, false};
    }

    // From the network, else from the mirror when it has the file: first
    // when the caller named a local file (an offline set-up) or the network
    // failed once already in this call, else when the network fails.
    Obtained obtain_web(const std::string& address) {
        if (mirror_ && (prefer_mirror_ || !network_failure_.empty()))
            if (auto copy = from_mirror(address)) return *copy;
        try {
            http::Response response = fetch(address);
            parse_schema(address, true, response.body);
            return {std::move(response.body), std::move(response.final_url), true};
        } catch (const RuntimeError& failure) {
            if (!mirror_ || fetches_.exhausted()) throw;
            auto copy = from_mirror(address);
            if (!copy) throw;
            if (network_failure_.empty()) network_failure_ = failure.what();
            return *copy;
        }
    }

    std::optional<Obtained> from_mirror(const std::string& address) {
        const std::string& copy = address == release_url_ && !mirror_->has(address) ? published_url_ : address;
        std::optional<std::string> text = mirror_->read(copy);
        if (!text) return std::nullopt;
        fetches_.count_file(text->size());
        from_mirror_.push_back(copy);
        return Obtained{std::move(*text), copy, true};
    }

    std::string release_url_;
    std::string published_url_;
    fs::path folder_;
    bool update_cache_;
    std::optional<SchemaMirror> mirror_;
    bool prefer_mirror_;
    http::Operation fetches_;
    std::map<std::string, std::string> names_;  // address -> file name
    std::set<std::string> taken_;
    std::vector<NamedText> files_;
    std::vector<std::string> from_mirror_;
    std::string network_failure_;
};

// Releases are staged beside the cache root, never inside it, so that no
// listing or cleaning of the cache ever meets a half-made release.
fs::path staging_parent() { return fs::canonical(cache_dir_path()).parent_path(); }
std::string staging_prefix() { return "." + cache_dir_path().filename().string() + "-staging-"; }

// Staging folders are made and removed only under the cache lock, so any
// found while holding it were left by a run that died.
void remove_dead_staging_folders() {
    std::error_code error;
    const fs::path parent = staging_parent();
    const std::string prefix = staging_prefix();
    for (const auto& entry : fs::directory_iterator(parent, error)) {
        if (!entry.path().filename().string().starts_with(prefix)) continue;
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

}  // namespace

void prepare_cache_dir() { cache_root(); }

const fs::path& cache_dir_path() {
    const CacheRoot& root = cache_root();
    if (root.failure) std::rethrow_exception(root.failure);
    return root.path;
}

CacheLock::CacheLock()
    : lock_(cache_dir_path(), "Waiting for another Calyra process to finish with the schema cache...") {
    remove_dead_staging_folders();
}

void check_schema_online_file(std::string_view version) {
    const std::string url = settings::dcc_release_url(version);
    http::Response response;
    try {
        response = http::get(url);
    } catch (const RuntimeError&) {
        // Unreachable: a release the bundled copies hold is published.
        const auto mirror = schema_mirror();
        if (mirror && (mirror->has(url) || mirror->has(published_release_url(version)))) return;
        throw;
    }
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

void report_added(const CachedSchema& cached, std::ostream& out, std::ostream& err) {
    for (const auto& file : cached.added) out << "[Cache Added]: " << file.string() << '\n';
    if (cached.note.empty()) return;
    out.flush();
    err << cached.note << '\n';
}

CachedSchema CacheManager::cache_xsd_file(std::string_view uri, bool update_cache) const {
    CachedSchema cached{_version_cache_path / file_name_of(uri), {}, {}};
    // A cached file is served without the network and without the lock.
    if (!update_cache && fs::exists(cached.path)) return cached;

    const CacheLock lock;
    CachingRun run(_version_cache_path, update_cache, uri);
    run.cache(std::string(uri));
    if (run.files().empty()) return cached;  // another process cached it meanwhile
    write_files_at_once(_version_cache_path, run.files(), staging_parent(), staging_prefix());
    for (const auto& [name, text] : run.files()) cached.added.push_back(_version_cache_path / name);
    cached.note = run.mirror_note();
    return cached;
}

void CacheManager::purge(std::ostream& out, bool remove_folder, bool verbose) const {
    const CacheLock lock;
    if (!fs::exists(_version_cache_path)) {
        out << "No cache found\n";
        return;
    }
    if (verbose) out << "Removing cache from DCC version " << version() << '\n' << std::string(42, '-') << '\n';

    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(_version_cache_path)) entries.push_back(entry.path());
    for (const auto& entry : entries) {
        // Files only: a folder found here was not put there by the cache.
        if (::unlink(entry.c_str()) != 0) fail_on_file("cannot remove", entry, errno);
        if (verbose) out << "[Cache Removed]: " << entry.string() << '\n';
    }
    if (!remove_folder) return;
    if (::rmdir(_version_cache_path.c_str()) != 0) fail_on_file("cannot remove", _version_cache_path, errno);
    if (verbose) out << "[Cache Removed]: " << _version_cache_path.string() << '\n';
}

}  // namespace calyra
