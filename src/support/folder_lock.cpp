#include "support/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <map>
#include <system_error>

namespace calyra {

namespace {

struct HeldLock {
    int fd;
    int holders;
};

// The locks this process holds, by folder. The program runs on one thread.
std::map<std::filesystem::path, HeldLock>& held_locks() {
    static std::map<std::filesystem::path, HeldLock> locks;
    return locks;
}

void lock_or_wait(int fd) {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// The descriptor that holds the lock; the lock itself is left out where
// the file system has none (the descriptor is then kept all the same).
int take_lock(const std::filesystem::path& folder, const std::string& waiting_note) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw std::filesystem::filesystem_error("cannot lock", folder, std::error_code(errno, std::generic_category()));
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno == EWOULDBLOCK) {
        if (::isatty(STDERR_FILENO)) std::cerr << waiting_note << std::endl;
        lock_or_wait(fd);
    }
    return fd;
}

}  // namespace

FolderLock::FolderLock(const std::filesystem::path& folder, const std::string& waiting_note) : folder_(folder) {
    auto& locks = held_locks();
    if (auto held = locks.find(folder_); held != locks.end()) {
        ++held->second.holders;
        return;
    }
    locks.emplace(folder_, HeldLock{take_lock(folder_, waiting_note), 1});
}

FolderLock::~FolderLock() {
    auto& locks = held_locks();
    auto held = locks.find(folder_);
    if (--held->second.holders > 0) return;
    ::close(held->second.fd);  // releases the lock
    locks.erase(held);
}

}  // namespace calyra
