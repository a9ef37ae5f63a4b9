#pragma once

#include <filesystem>
#include <string>

namespace calyra {

// An exclusive lock on a folder, shared by every process of this program
// that locks the same folder (flock on the folder itself, so no lock file
// appears anywhere). Held for the lifetime of the object. A lock that the
// process already holds on the same folder is counted, not taken again, so
// operations that lock may call each other. Where the file system cannot
// lock, the object holds nothing and the caller goes on unlocked.
class FolderLock {
public:
    // Waits for other processes; when standard error is a terminal and the
    // lock is busy, `waiting_note` is printed there first.
    FolderLock(const std::filesystem::path& folder, const std::string& waiting_note);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    std::filesystem::path folder_;
};

}  // namespace calyra
