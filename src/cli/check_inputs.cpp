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

bool is_certificate_name(const fs::path& path) { return path.extension() == ".xml"; }

void search_folder(const fs::path& folder, std::vector<Found>& found) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::directory_entry& entry = *entries;
        std::error_code ignored;
        if (entry.is_symlink(ignored)) {
            if (entry.is_regular_file(ignored) && is_certificate_name(entry.path())) found.push_back({entry.path(), {}});
        } else if (entry.is_directory(ignored)) {
            search_folder(entry.path(), found);
        } else if (is_certificate_name(entry.path())) {
            found.push_back({entry.path(), {}});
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
            inputs.push_back({given, {}});  // read (or refused) when it is checked
        }
    }
    return inputs;
}

}  // namespace calyra::cli
