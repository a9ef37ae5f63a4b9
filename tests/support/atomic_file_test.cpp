#include "support/atomic_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/temp_dir.h"

namespace calyra {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

TEST(AtomicFile, CreatesAndReplacesTheWholeTextLeavingNoTemporaryFile) {
    testing::TempDir folder;
    const fs::path target = folder / "dcc.xsd";
    write_file_atomically(target, "first, longer text");
    EXPECT_EQ(testing::read_file(target), "first, longer text");
    write_file_atomically(target, "second");
    EXPECT_EQ(testing::read_file(target), "second");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"dcc.xsd"});
}

// The replacement is a new file renamed over the old one: a reader holding
// the old file (here: a second link to it) never sees a half-written text.
TEST(AtomicFile, NeverWritesIntoTheOldFile) {
    testing::TempDir folder;
    const fs::path target = folder / "dcc.xsd";
    write_file_atomically(target, "old");
    fs::create_hard_link(target, folder / "reader");
    write_file_atomically(target, "new");
    EXPECT_EQ(testing::read_file(folder / "reader"), "old");
    EXPECT_EQ(testing::read_file(target), "new");
}

TEST(AtomicFile, GivesNewFilesTheUsualPermissions) {
    testing::TempDir folder;
    const mode_t old_mask = umask(022);
    write_file_atomically(folder / "dcc.xsd", "x");
    umask(old_mask);
    EXPECT_EQ(fs::status(folder / "dcc.xsd").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(AtomicFile, FailsNamingTheFileWhenTheFolderIsMissing) {
    testing::TempDir folder;
    const fs::path target = folder / "absent" / "dcc.xsd";
    try {
        write_file_atomically(target, "x");
        FAIL() << "expected a failure";
    } catch (const fs::filesystem_error& error) {
        EXPECT_NE(std::string(error.what()).find(target.string()), std::string::npos) << error.what();
    }
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace calyra
