#include "support/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "calyra/errors.h"
#include "support/settings.h"

namespace calyra {

namespace {

class OpenFile {
public:
    explicit OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)) {}
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

std::string size_text(std::size_t bytes) {
    constexpr std::size_t megabyte = 1'000'000, mebibyte = 1 << 20;
    if (bytes % megabyte == 0) return std::to_string(bytes / megabyte) + " MB";
    if (bytes % mebibyte == 0) return std::to_string(bytes / mebibyte) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// `bound_text` says what the bound is, for the failure message.
std::optional<std::string> read_bounded(const std::string& path, std::size_t max_bytes, const std::string& bound_text) {
    auto too_large = [&] { throw RuntimeError("The file '" + path + "' is larger than " + bound_text + "."); };
    if (path.empty() || path.find('\0') != std::string::npos) {
        errno = ENOENT;
        return std::nullopt;
    }
    OpenFile file(path);
    if (file.fd() < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(file.fd(), &status) != 0) return std::nullopt;
    if (S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return std::nullopt;
    }
    std::string bytes;
    if (S_ISREG(status.st_mode)) {
        // A regular file says its size: one beyond the bound is refused
        // unread (a sparse file of a gigabyte costs nothing).
        const auto size = static_cast<std::size_t>(status.st_size);
        if (size > max_bytes) too_large();
        // Read straight into the text, with room for one byte more to see
        // whether the file grew since it was measured.
        bytes.resize(size + 1);
        std::size_t have = 0;
        while (have < bytes.size()) {
            const ssize_t count = ::read(file.fd(), bytes.data() + have, bytes.size() - have);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) return std::nullopt;
            if (count == 0) break;
            have += static_cast<std::size_t>(count);
        }
        bytes.resize(have);
        if (have <= size) return bytes;
        if (bytes.size() > max_bytes) too_large();
    }
    // Pipes and devices say nothing, and may never end (/dev/zero): read
    // one byte past the bound at most.
    char buffer[65536];
    while (true) {
        const std::size_t wanted = std::min(sizeof buffer, max_bytes - bytes.size() + 1);
        const ssize_t count = ::read(file.fd(), buffer, wanted);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(count));
        if (bytes.size() > max_bytes) too_large();
    }
}

}  // namespace

std::optional<std::string> read_file(const std::string& path) {
    const std::size_t bound = settings::max_input_bytes();
    return read_bounded(path, bound,
                        size_text(bound) + ", the most an input document may hold (setting CALYRA_MAX_INPUT_MB)");
}

std::optional<std::string> read_file(const std::string& path, std::size_t max_bytes) {
    return read_bounded(path, max_bytes, "the bound of " + size_text(max_bytes));
}

}  // namespace calyra
