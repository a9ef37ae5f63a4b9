#include "cli/check_inputs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace calyra::cli {

namespace fs = std::filesystem;

namespace {

struct Found {
    fs::path path;
    std::optional<std::string> failure;
};

std::string unreadable_folder(const std::error_code& error) {
    return "The folder cannot be read: " + error.message() + ".";
}

constexpr const char* NOT_REGULAR = "Not a regular file; a file found in a folder is only read when it is one.";

// "*.xml", whatever the case of the extension ("CERT.XML").
bool is_certificate_name(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
    return extension == ".xml";
}

// A file met in a folder is read only when it is a regular file: opening a
// pipe or a device would wait for it, or read it without end.
void add_file(const fs::directory_entry& entry, const fs::file_status& target, std::vector<Found>& found) {
    if (!is_certificate_name(entry.path())) return;
    if (fs::is_regular_file(target))
        found.push_back({entry.path(), {}});
    else if (target.type() == fs::file_type::not_found)
        found.push_back({entry.path(), "The link names no file."});
    else
        found.push_back({entry.path(), NOT_REGULAR});
}

void search_folder(const fs::path& folder, std::vector<Found>& found) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::directory_entry& entry = *entries;
        std::error_code ignored;
        if (entry.is_symlink(ignored)) {
            // Links to folders are not followed, so a link loop cannot trap the search.
            fs::file_status target = entry.status(ignored);
            if (!fs::is_directory(target)) add_file(entry, target, found);
        } else if (entry.is_directory(ignored)) {
            search_folder(entry.path(), found);
        } else {
            add_file(entry, entry.symlink_status(ignored), found);
        }
    }
    if (error) found.push_back({folder, unreadable_folder(error)});
}

std::vector<Found> files_below(const fs::path& folder) {
    std::vector<Found> found;
    search_folder(folder, found);
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.path < b.path; });
    return found;
}

}  // namespace

std::vector<CheckInput> expand_paths(const std::vector<std::string>& paths) {
    std::vector<CheckInput> inputs;
    for (const auto& given : paths) {
        std::error_code error;
        fs::file_status status = fs::status(given, error);
        if (fs::is_directory(status)) {
            for (auto& [path, failure] : files_below(given)) inputs.push_back({path.string(), std::move(failure)});
        } else if (status.type() == fs::file_type::not_found) {
            inputs.push_back({given, "No such file or folder."});
        } else if (error) {
            inputs.push_back({given, "The path cannot be read: " + error.message() + "."});
        } else {
            inputs.push_back({given, {}});  // named by the user: read whatever it is, within the input bound
        }
    }
    return inputs;
}

}  // namespace calyra::cli
