#include "calyra/cache.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <system_error>
#include <vector>

#include "calyra/version.h"
#include "support/atomic_file.h"
#include "support/errors.h"
#include "support/http.h"
#include "support/regex.h"
#include "support/settings.h"
#include "support/user_cache.h"

namespace calyra {

namespace fs = std::filesystem;

namespace {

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

[[noreturn]] void fail_on_file(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

fs::path create_cache_root() {
    fs::path root = fs::absolute(user_cache_dir(APPLICATION_NAME));
    fs::create_directories(root);
    if (!fs::is_directory(root)) fail_on_file("cannot create the cache folder", root, ENOTDIR);
    return root;
}

std::string last_component(std::string_view uri) {
    const auto slash = uri.rfind('/');
    return std::string(slash == std::string_view::npos ? uri : uri.substr(slash + 1));
}

bool is_web_address(std::string_view uri) {
    std::string start(uri.substr(0, 4));
    for (char& c : start) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return start == "http";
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

std::string read_local_text(const fs::path& path) {
    if (fs::is_directory(path)) fail_on_file("cannot read", path, EISDIR);
    std::ifstream in(path, std::ios::binary);
    if (!in) fail_on_file("cannot read", path, errno);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) fail_on_file("cannot read", path, EIO);
    return text;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

// One call of CacheManager::cache_xsd_file with everything its recursion shares.
struct CachingRun {
    fs::path folder;
    bool update_cache;
    bool verbose;
    // Files whose imports are being cached: meeting one again is an import
    // cycle, answered with its local path without fetching it again.
    std::set<fs::path> in_progress;
};

fs::path cache_one(CachingRun& run, std::string_view uri, bool named_by_network_file) {
    const std::string name = last_component(uri);
    if (name.empty() || name == "." || name == "..")
        throw ValueError("Cannot cache '" + std::string(uri) + "': its last path component is not a file name.");
    const bool from_network = is_web_address(uri);
    // A schema from the network must not make the tool read local files.
    if (named_by_network_file && !from_network)
        throw ValueError("The import location '" + std::string(uri) +
                         "' is a local path inside a schema fetched from the network; it is not read.");

    fs::create_directory(run.folder);
    const fs::path target = run.folder / name;
    if (run.in_progress.contains(target)) return target;
    if (fs::exists(target) && !run.update_cache) return target;

    run.in_progress.insert(target);
    std::string text = from_network ? fetch_text(uri) : read_local_text(std::string(uri));
    std::vector<std::string> locations;
    for (const auto& match : regex_xs_import().find_all(text)) locations.emplace_back(match.group(1));
    for (const auto& location : locations) replace_all(text, location, cache_one(run, location, from_network).string());
    write_file_atomically(target, text);
    run.in_progress.erase(target);

    if (run.verbose) std::cout << "[Cache Added]: " << target.string() << '\n';
    return target;
}

}  // namespace

const fs::path& cache_dir_path() {
    static const fs::path root = create_cache_root();
    return root;
}

void check_schema_online_file(std::string_view version) {
    const std::string url = settings::dcc_release_url(version);
    const http::Response response = http::get(url);
    if (response.status == 200 && response.final_url != settings::dcc_portal_url()) return;
    throw NotFoundError("Release '" + std::string(version) +
                        "' was not found. Please, make sure that the XSD is published at '" + url + "'.");
}

fs::path get_cache_folder_path(const std::optional<std::string>& dcc_xsd_version, bool not_found_ok) {
    if (!dcc_xsd_version) return cache_dir_path();
    fs::path folder = cache_dir_path() / *dcc_xsd_version;
    if (!not_found_ok && !fs::exists(folder))
        throw NotFoundError("DCC version " + *dcc_xsd_version + " was not found within the cached files.");
    return folder;
}

CacheManager::CacheManager(std::string_view version) {
    if (!version_pattern().match(version) || version.find_first_of("/\\") != std::string_view::npos)
        throw ValueError("The provided version does not match the structure 'X.Y.Z' or 'X.Y.Z-modifier'.");
    _version_cache_path = cache_dir_path() / std::string(version);
}

std::string CacheManager::version() const { return _version_cache_path.filename().string(); }

fs::path CacheManager::cache_xsd_file(std::string_view uri, bool update_cache, bool verbose) const {
    CachingRun run{_version_cache_path, update_cache, verbose, {}};
    return cache_one(run, uri, false);
}

void CacheManager::purge(bool remove_folder, bool verbose) const {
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
