/*
 * Writes a batch of files into a folder through one private staging folder inside it. Each content
 * is written there in full and then renamed to its final name, so a reader sees the old file or
 * the new one. Targets that exist but are not regular files go through write_output_file()
 * instead. An exception stops the batch: files already renamed stay, and the staging folder is
 * removed with its leftovers.
 */
#include "cli/output_folder.h"

#include <stdlib.h>

#include <fstream>

#include "support/atomic_file.h"
#include "calyra/errors.h"

namespace calyra::cli {

namespace {

namespace fs = std::filesystem;

// A private folder beside the outputs, removed with what is left in it.
class StagingFolder {
public:
    explicit StagingFolder(const fs::path& folder) {
        // Placing it inside the output folder normally keeps both on one file system, which rename
        // needs.
        std::string pattern = (folder / ".calyra-output-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw RuntimeError("Cannot write into the folder '" + folder.string() + "'.");
        path_ = pattern;
    }
    ~StagingFolder() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void write_staged(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    // Closing flushes the buffer, so the test below also catches a disk that fills up at the last
    // moment.
    out.close();
    if (!out) throw RuntimeError("Cannot write '" + path.string() + "'.");
}

}  // namespace

std::vector<fs::path> write_into_folder(const fs::path& folder, const std::vector<OutputFile>& files) {
    StagingFolder staging(folder);
    std::vector<fs::path> written;
    for (const auto& file : files) {
        const fs::path target = folder / file.name;
        std::error_code error;
        // Does not follow links, so a link to a regular file still counts as a link.
        const auto status = fs::symlink_status(target, error);
        if (fs::exists(status) && !fs::is_regular_file(status)) {
            write_output_file(target, file.content);
        } else {
            const fs::path staged = staging.path() / file.name;
            write_staged(staged, file.content);
            // Set before the rename, so the file never appears under its name with another mode.
            if (fs::is_regular_file(status)) fs::permissions(staged, status.permissions(), error);
            fs::rename(staged, target);
        }
        written.push_back(target);
    }
    return written;
}

}  // namespace calyra::cli
