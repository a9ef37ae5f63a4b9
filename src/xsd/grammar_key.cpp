#include "xsd/grammar_key.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace calyra::xsd::detail {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view KEY_FOLDER = "calyra";
constexpr std::string_view KEY_FILE = "grammar.key";

std::optional<fs::path> absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || *value != '/') return std::nullopt;
    return fs::path(value);
}

// The key in the file at `path` if it is one: a regular file of the key's
// size that only its owner, this user, can read.
std::optional<GrammarKey> read_key(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    GrammarKey key{};
    struct stat status {};
    bool good = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
                (status.st_mode & 077) == 0 && static_cast<std::size_t>(status.st_size) == key.size();
    ssize_t count = 0;
    if (good) {
        do count = ::read(fd, key.data(), key.size());
        while (count < 0 && errno == EINTR);
    }
    ::close(fd);
    if (!good || count != static_cast<ssize_t>(key.size())) return std::nullopt;
    return key;
}

// Writes a new random key under a temporary name in `folder`, whole and
// synced; the name, or absent.
std::optional<fs::path> write_new_key(const fs::path& folder) {
    GrammarKey key{};
    unsigned char suffix[8];
    if (sodium_init() < 0) return std::nullopt;
    randombytes_buf(key.data(), key.size());
    randombytes_buf(suffix, sizeof suffix);
    std::string name = "." + std::string(KEY_FILE) + ".";
    for (unsigned char byte : suffix) name += "0123456789abcdef"[byte >> 4], name += "0123456789abcdef"[byte & 15];
    fs::path temporary = folder / name;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    ssize_t written = 0;
    do written = ::write(fd, key.data(), key.size());
    while (written < 0 && errno == EINTR);
    const bool good = written == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!good) {
        ::unlink(temporary.c_str());
        return std::nullopt;
    }
    return temporary;
}

}  // namespace

std::optional<fs::path> grammar_key_path() {
    if (auto state = absolute_variable("XDG_STATE_HOME")) return *state / KEY_FOLDER / KEY_FILE;
    if (auto home = absolute_variable("HOME")) return *home / ".local" / "state" / KEY_FOLDER / KEY_FILE;
    return std::nullopt;
}

std::optional<GrammarKey> user_grammar_key() {
    std::optional<fs::path> path = grammar_key_path();
    if (!path) return std::nullopt;
    if (auto key = read_key(*path)) return key;

    const fs::path folder = path->parent_path();
    std::error_code error;
    fs::create_directories(folder.parent_path(), error);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    std::optional<fs::path> temporary = write_new_key(folder);
    if (!temporary) return std::nullopt;
    // link() never replaces: of concurrent first runs, one key lands and
    // every run reads that one. Only a file that is no key is replaced.
    if (::link(temporary->c_str(), path->c_str()) != 0) {
        struct stat status {};
        if (errno != EEXIST || ::lstat(path->c_str(), &status) != 0 || S_ISDIR(status.st_mode) ||
            read_key(*path) || ::rename(temporary->c_str(), path->c_str()) != 0) {
            ::unlink(temporary->c_str());
            return read_key(*path);
        }
        return read_key(*path);
    }
    ::unlink(temporary->c_str());
    return read_key(*path);
}

}  // namespace calyra::xsd::detail
