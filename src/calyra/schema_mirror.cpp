/*
 * Maps web addresses to files below a local folder and reads them from there. file_of does the
 * mapping and the refusals, and both has and read go through it, so they agree on what is offered.
 * The manifest is read once, when a mirror is constructed; schema_mirror constructs a new one at
 * each call and so sees a changed manifest.
 */
#include "calyra/schema_mirror.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "support/http.h"
#include "support/read_file.h"
#include "support/uri.h"

namespace calyra {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view MANIFEST_NAME = "MANIFEST";

std::string lower_case(std::string_view text) {
    std::string lowered(text);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char may hold.
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

// The addresses a manifest lists, keyed without their scheme (as the files
// lie), or absent when the folder has no manifest.
std::optional<std::set<std::string, std::less<>>> read_manifest(const fs::path& folder) {
    std::ifstream in(folder / MANIFEST_NAME);
    // Absent and empty differ: without a manifest every file in the folder is offered, while a
    // manifest that lists nothing offers nothing.
    if (!in) return std::nullopt;
    std::set<std::string, std::less<>> listed;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.starts_with('#')) continue;
        // A line without a tab is taken whole, since substr then runs to the end.
        const std::string address = line.substr(0, line.find('\t'));
        const uri::Reference parts = uri::parse(address);
        if (uri::is_web_address(address) && parts.authority)
            listed.insert(lower_case(*parts.authority) + parts.path);
    }
    return listed;
}

// The folder holding the running program.
std::optional<fs::path> program_folder() {
    std::error_code error;
    // Relies on Linux's /proc; where the link cannot be read, the installed schemas are simply no
    // candidate.
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return program.parent_path();
}

}  // namespace

// Reads the manifest through folder_, since the parameter has been moved from by then. This
// depends on folder_ being declared before listed_.
SchemaMirror::SchemaMirror(fs::path folder) : folder_(std::move(folder)), listed_(read_manifest(folder_)) {}

// The address without scheme, host in lower case, as a relative path. Only
// plain addresses map: no user, port, query or fragment, and no segment that
// could lead out of the folder.
std::optional<fs::path> SchemaMirror::file_of(std::string_view address) const {
    if (!uri::is_web_address(address)) return std::nullopt;
    const uri::Reference parts = uri::parse(address);
    if (!parts.authority || parts.authority->empty() || parts.query || parts.fragment ||
        parts.authority->find_first_of("@:") != std::string::npos)
        return std::nullopt;
    const std::string key = lower_case(*parts.authority) + uri::remove_dot_segments(parts.path);
    if (listed_ && !listed_->contains(key)) return std::nullopt;
    fs::path relative;
    std::string_view rest = key;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        // An empty segment, as in "a//b", is refused rather than collapsed, so one file does not
        // answer to several spellings.
        if (segment.empty() || segment == "." || segment == ".." || segment.find('\0') != std::string_view::npos)
            return std::nullopt;
        relative /= std::string(segment);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
        if (rest.empty()) return std::nullopt;  // a folder, not a file
    }
    return folder_ / relative;
}

bool SchemaMirror::has(std::string_view address) const {
    const auto file = file_of(address);
    std::error_code error;
    return file && fs::is_regular_file(*file, error);
}

std::optional<std::string> SchemaMirror::read(std::string_view address) const {
    const auto file = file_of(address);
    std::error_code error;
    if (!file || !fs::is_regular_file(*file, error)) return std::nullopt;
    return read_file(file->string(), http::MAX_BODY_BYTES);
}

std::optional<SchemaMirror> schema_mirror() {
    // A folder chosen by the variable is final: it is returned unchecked, and the other candidates
    // are not tried even if it holds nothing. An empty value counts as unset.
    if (const char* chosen = std::getenv("CALYRA_SCHEMA_MIRROR"); chosen && *chosen) return SchemaMirror(chosen);
    std::vector<fs::path> candidates;
    if (auto folder = program_folder()) candidates.push_back(folder->parent_path() / CALYRA_INSTALLED_SCHEMAS);
    candidates.emplace_back(CALYRA_SOURCE_SCHEMAS);
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (fs::is_regular_file(candidate / MANIFEST_NAME, error)) return SchemaMirror(candidate);
    }
    return std::nullopt;
}

}  // namespace calyra
