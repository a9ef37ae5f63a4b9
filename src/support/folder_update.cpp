#include "support/folder_update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>
#include <system_error>

#include "support/atomic_file.h"

namespace calyra {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Removes the staging folder, with whatever it holds, when it goes out of
// scope: after a failure the copy, after an exchange the old folder.
class StagingFolder {
public:
    explicit StagingFolder(fs::path path) : path_(std::move(path)) {}
    ~StagingFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A new empty folder below `parent` on the device `device`, or nothing when
// none can be made there.
std::optional<fs::path> make_staging_folder(const fs::path& parent, std::string_view prefix, dev_t device) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        fs::path candidate = parent / (std::string(prefix) + suffix);
        if (::mkdir(candidate.c_str(), 0777) == 0) {
            struct stat info {};
            if (::stat(candidate.c_str(), &info) == 0 && info.st_dev == device) return candidate;
            ::rmdir(candidate.c_str());
            return std::nullopt;
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

void write_all(int fd, std::string_view content, const fs::path& path) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) fail("cannot write", path, errno);
        content.remove_prefix(static_cast<std::size_t>(written));
    }
}

void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // durability only; the content is complete either way
    ::fsync(fd);
    ::close(fd);
}

// Replaces whatever entry `path` is (a copied file or link) by a new file;
// a regular file it replaces passes on its permissions.
void write_new_file(const fs::path& path, std::string_view content) {
    struct stat old {};
    const bool replaces_file = ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail("cannot write", path, errno);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) fail("cannot write", path, errno);
    try {
        write_all(fd, content, path);
        if (replaces_file && ::fchmod(fd, old.st_mode & 07777) != 0) fail("cannot write", path, errno);
        if (::fsync(fd) != 0) fail("cannot write", path, errno);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) fail("cannot write", path, errno);
}

// Puts `staging` in the place of `folder`. False when the two lie on
// different mounts after all (a bind mount shares the device number).
bool move_into_place(const fs::path& staging, const fs::path& folder, bool folder_exists) {
    if (!folder_exists) {
        if (::rename(staging.c_str(), folder.c_str()) == 0) return true;
        if (errno == EXDEV) return false;
        fail("cannot write", folder, errno);
    }
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) == 0) return true;
    if (errno == EXDEV) return false;
    if (errno != EINVAL && errno != ENOSYS) fail("cannot write", folder, errno);
    // A file system without atomic exchange: two renames, undone when the
    // second one fails.
    const fs::path old = staging.string() + "-old";
    if (::rename(folder.c_str(), old.c_str()) != 0) fail("cannot write", folder, errno);
    if (::rename(staging.c_str(), folder.c_str()) != 0) {
        const int error = errno;
        ::rename(old.c_str(), folder.c_str());
        fail("cannot write", folder, error);
    }
    // Leave the old folder where the staging guard removes it.
    if (::rename(old.c_str(), staging.c_str()) != 0) {
        std::error_code ignored;
        fs::remove_all(old, ignored);
    }
    return true;
}

bool write_through_staging(const fs::path& folder, const std::vector<NamedText>& files,
                           const fs::path& staging_parent, std::string_view staging_prefix) {
    const bool folder_exists = fs::exists(folder);
    const fs::path real = folder_exists ? fs::canonical(folder) : fs::canonical(folder.parent_path()) / folder.filename();
    struct stat place {};
    if (::stat(real.parent_path().c_str(), &place) != 0) fail("cannot write", real.parent_path(), errno);
    const std::optional<fs::path> made = make_staging_folder(staging_parent, staging_prefix, place.st_dev);
    if (!made) return false;
    const StagingFolder staging(*made);

    if (folder_exists) {
        for (const auto& entry : fs::directory_iterator(real))
            fs::copy(entry.path(), staging.path() / entry.path().filename(),
                     fs::copy_options::copy_symlinks | fs::copy_options::recursive);
        fs::permissions(staging.path(), fs::status(real).permissions());
    }
    for (const auto& [name, content] : files) write_new_file(staging.path() / name, content);
    sync_folder(staging.path());
    if (!move_into_place(staging.path(), real, folder_exists)) return false;
    sync_folder(real.parent_path());
    return true;
}

}  // namespace

void write_files_at_once(const fs::path& folder, const std::vector<NamedText>& files, const fs::path& staging_parent,
                         std::string_view staging_prefix) {
    if (write_through_staging(folder, files, staging_parent, staging_prefix)) return;
    fs::create_directory(folder);
    for (const auto& [name, content] : files) write_file_atomically(folder / name, content);
}

}  // namespace calyra
