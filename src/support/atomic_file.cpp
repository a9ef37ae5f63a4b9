#include "support/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace calyra {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

void write_all(int fd, std::string_view content, const std::filesystem::path& path) {
    while (!content.empty()) {
        ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) fail("cannot write", path, errno);
        content.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

void write_file_atomically(const std::filesystem::path& target, std::string_view content) {
    std::string hidden_name = ".";
    hidden_name += target.filename().string();
    hidden_name += ".XXXXXX";
    std::string temporary = (target.parent_path() / hidden_name).string();
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) fail("cannot create a temporary file for", target, errno);
    try {
        write_all(fd, content, temporary);
        // mkstemp creates the file readable by its owner only; give it the
        // permissions an ordinary new file would get.
        mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0 || ::fsync(fd) != 0) fail("cannot write", temporary, errno);
        if (::close(fd) != 0) {
            fd = -1;
            fail("cannot write", temporary, errno);
        }
        fd = -1;
        if (::rename(temporary.c_str(), target.c_str()) != 0) fail("cannot write", target, errno);
    } catch (...) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
}

}  // namespace calyra
