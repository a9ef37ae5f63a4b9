#include "support/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "calyra/errors.h"

namespace calyra {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& path, int error) {
    throw RuntimeError("Cannot write the file '" + path.string() + "': " + std::strerror(error) + ".");
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }

    int get() const { return fd_; }

private:
    int fd_;
};

// 0, or the errno of the failed write.
int write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

fs::path folder_of(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

// Temporary files carry this mark before their random part, so that those
// of dead writers can be told from anything else in the folder.
constexpr std::string_view TEMPORARY_MARK = ".calyra-tmp-";
constexpr std::size_t RANDOM_DIGITS = 16;

// A name beside `file` that nothing is likely to use: "." + its name + the
// mark + 16 random hexadecimal digits.
fs::path hidden_name_beside(const fs::path& file) {
    static std::mt19937_64 random(std::random_device{}());
    char suffix[20];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return file.parent_path() / ("." + file.filename().string() + std::string(TEMPORARY_MARK) + suffix);
}

bool is_temporary_name(std::string_view name) {
    if (!name.starts_with('.') || name.size() < TEMPORARY_MARK.size() + RANDOM_DIGITS + 1) return false;
    const std::string_view digits = name.substr(name.size() - RANDOM_DIGITS);
    const std::string_view mark = name.substr(name.size() - RANDOM_DIGITS - TEMPORARY_MARK.size(), TEMPORARY_MARK.size());
    return mark == TEMPORARY_MARK && digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A writer holds a lock on its temporary file until it is renamed or
// removed; one found unlocked and untouched for a while belongs to a writer
// that died (a file system that keeps no locks leaves only the age to go by).
constexpr auto DEAD_AFTER = std::chrono::minutes(1);
constexpr auto DEAD_AFTER_WITHOUT_LOCKS = std::chrono::hours(1);

bool left_by_dead_writer(int folder, const char* name) {
    struct stat status {};
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) return false;
    const auto age = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(status.st_mtime);
    if (age < DEAD_AFTER) return false;
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool unlocked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const bool no_locks = !unlocked && errno != EWOULDBLOCK;
    ::close(fd);
    return unlocked || (no_locks && age >= DEAD_AFTER_WITHOUT_LOCKS);
}

}  // namespace

void remove_dead_temporaries(const fs::path& folder) {
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!listing) return;
    const int fd = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing))
        if (is_temporary_name(entry->d_name) && left_by_dead_writer(fd, entry->d_name))
            ::unlinkat(fd, entry->d_name, 0);
    ::closedir(listing);
}

namespace {

// A new file beside its target, written completely before it takes the
// target's place. Where the file system allows it, the file has no name
// while it is written (O_TMPFILE) and gets one only once complete, so a
// process killed meanwhile leaves nothing behind; elsewhere it is written
// under a hidden name, removed again on failure. Each step answers 0 or the
// errno of its failure.
class StagedFile {
public:
    explicit StagedFile(fs::path target) : target_(std::move(target)) {}
    ~StagedFile() {
        if (hidden_name_) ::unlink(hidden_name_->c_str());
    }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    int open() {
        // Naming an unnamed file goes through /proc/self/fd.
        if (::access("/proc/self/fd", X_OK) == 0) {
            file_ = Descriptor(::open(folder_of(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
            if (file_.get() >= 0) return lock();
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
        }
        return open_hidden();
    }

    int write(std::string_view content) {
        if (int error = write_all(file_.get(), content)) return error;
        return ::fsync(file_.get()) == 0 ? 0 : errno;
    }

    // Takes over the owner, group and mode of the file it replaces; fails
    // when the owner or group cannot be kept.
    int keep_attributes(const struct stat& old) {
        struct stat now {};
        if (::fstat(file_.get(), &now) != 0) return errno;
        if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
            ::fchown(file_.get(), old.st_uid, old.st_gid) != 0)
            return errno;
        return ::fchmod(file_.get(), old.st_mode & 07777) == 0 ? 0 : errno;
    }

    // Puts the complete file in place: under the target's name when nothing
    // has it yet (which never replaces anything), else renamed over it.
    int install() {
        if (!hidden_name_) {
            if (link_as(target_) == 0) return 0;
            if (errno != EEXIST) return errno;
            if (int error = link_hidden()) return error;
        }
        if (::rename(hidden_name_->c_str(), target_.c_str()) != 0) return errno;
        hidden_name_.reset();
        return 0;
    }

private:
    // Marks the file as being written (see left_by_dead_writer); a file
    // system without locks leaves it unmarked.
    int lock() {
        ::flock(file_.get(), LOCK_EX | LOCK_NB);
        return 0;
    }

    int open_hidden() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::path name = hidden_name_beside(target_);
            file_ = Descriptor(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (file_.get() >= 0) {
                hidden_name_ = std::move(name);
                return lock();
            }
            if (errno != EEXIST) return errno;
        }
        return EEXIST;
    }

    int link_hidden() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::path name = hidden_name_beside(target_);
            if (link_as(name) == 0) {
                hidden_name_ = std::move(name);
                return 0;
            }
            if (errno != EEXIST) return errno;
        }
        return EEXIST;
    }

    // Gives the unnamed file a name (linkat through /proc/self/fd needs no
    // privilege, unlike AT_EMPTY_PATH).
    int link_as(const fs::path& name) const {
        const std::string open_file = "/proc/self/fd/" + std::to_string(file_.get());
        return ::linkat(AT_FDCWD, open_file.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    }

    fs::path target_;
    Descriptor file_;
    std::optional<fs::path> hidden_name_;
};

// Writes the text into a staged file beside `file` and puts it in place;
// `keep` holds the attributes of the file it replaces, if any. 0 or errno.
int write_staged(const fs::path& file, std::string_view content, const struct stat* keep) {
    remove_dead_temporaries(folder_of(file));
    StagedFile staged(file);
    if (int error = staged.open()) return error;
    if (int error = staged.write(content)) return error;
    if (keep)
        if (int error = staged.keep_attributes(*keep)) return error;
    return staged.install();
}

// Opens the file itself and writes the text into it, as a shell redirection
// does; a regular file is cut to the new length afterwards.
// Nothing new is ever made below the system folders (`create` false).
void write_in_place(const fs::path& file, std::string_view content, const fs::path& target, bool create = true) {
    Descriptor out(::open(file.c_str(), O_WRONLY | (create ? O_CREAT : 0) | O_NOCTTY | O_CLOEXEC, 0666));
    if (out.get() < 0 && !create && errno == ENOENT)
        throw RuntimeError("Cannot write the file '" + target.string() +
                           "': there is no such file, and none is created below /dev, /proc or /sys.");
    if (out.get() < 0) fail(target, errno);
    if (int error = write_all(out.get(), content)) fail(target, error);
    struct stat status {};
    if (::fstat(out.get(), &status) == 0 && S_ISREG(status.st_mode) &&
        ::ftruncate(out.get(), static_cast<off_t>(content.size())) != 0)
        fail(target, errno);
}

// Whether the file lies below /dev, /proc or /sys (its folder resolved):
// device nodes, links to open descriptors such as /dev/stdout, and kernel
// files, none of which may be replaced by a rename.
bool reached_through_system_folder(const fs::path& file) {
    std::error_code error;
    const fs::path folder = fs::weakly_canonical(fs::absolute(file, error).parent_path(), error);
    if (error) return false;
    auto part = folder.begin();
    if (part == folder.end() || ++part == folder.end()) return false;
    return *part == "dev" || *part == "proc" || *part == "sys";
}

// The file a path leads to through symbolic links, followed one by one so
// that a dangling link leads to the file it would create. Links below the
// system folders are left to the kernel.
fs::path follow_links(const fs::path& target) {
    fs::path file = target;
    for (int hop = 0; hop < 40; ++hop) {
        if (reached_through_system_folder(file)) return file;
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(file, error))) return file;
        const fs::path link = fs::read_symlink(file, error);
        if (error) return file;
        file = link.is_absolute() ? link : file.parent_path() / link;
    }
    fail(target, ELOOP);
}

// The standard stream descriptor (1 or 2) that is open on this file, or -1.
int standard_stream_on(const struct stat& file) {
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat open {};
        if (::fstat(fd, &open) == 0 && open.st_dev == file.st_dev && open.st_ino == file.st_ino) return fd;
    }
    return -1;
}

}  // namespace

bool is_written_directly(const fs::path& target) {
    fs::path file;
    try {
        file = follow_links(target);
    } catch (const RuntimeError&) {
        return false;  // a loop of links: the write names it
    }
    if (reached_through_system_folder(file)) return true;
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

void write_file_atomically(const fs::path& target, std::string_view content) {
    struct stat status {};
    if (::lstat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        throw RuntimeError("Cannot write the file '" + target.string() +
                           "': something other than a regular file has that name.");
    if (int error = write_staged(target, content, nullptr)) fail(target, error);
}

void write_output_file(const fs::path& target, std::string_view content) {
    const fs::path file = follow_links(target);
    struct stat status {};
    const bool exists = ::stat(file.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) fail(target, errno);

    if (int stream = exists ? standard_stream_on(status) : -1; stream >= 0) {
        // Written after what the program printed there, in order.
        std::cout.flush();
        std::cerr.flush();
        if (int error = write_all(stream, content)) fail(target, error);
        return;
    }
    if (reached_through_system_folder(file)) return write_in_place(file, content, target, false);
    if (exists && !S_ISREG(status.st_mode)) return write_in_place(file, content, target);

    const int error = write_staged(file, content, exists ? &status : nullptr);
    if (error == 0) return;
    // A folder the user cannot write, or a file whose owner they cannot
    // keep: the file itself is still theirs to overwrite.
    if (exists && (error == EACCES || error == EPERM)) return write_in_place(file, content, target);
    fail(target, error);
}

}  // namespace calyra
