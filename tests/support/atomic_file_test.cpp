#include "support/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/run_program.h"
#include "common/temp_dir.h"
#include "calyra/errors.h"

namespace calyra {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

fs::perms mode_of(const fs::path& file) { return fs::status(file).permissions(); }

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
    write_output_file(folder / "out.json", "x");
    umask(old_mask);
    const auto ordinary =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
    EXPECT_EQ(mode_of(folder / "dcc.xsd"), ordinary);
    EXPECT_EQ(mode_of(folder / "out.json"), ordinary);
}

TEST(AtomicFile, FailsNamingTheFileWhenTheFolderIsMissing) {
    testing::TempDir folder;
    const fs::path target = folder / "absent" / "dcc.xsd";
    for (auto write : {write_file_atomically, write_output_file}) {
        try {
            write(target, "x");
            ADD_FAILURE() << "expected a failure";
        } catch (const RuntimeError& error) {
            EXPECT_EQ(std::string(error.what()), "Cannot write the file '" + target.string() +
                                                     "': No such file or directory.");
        }
    }
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{});
}

// The program's own files are only ever regular files: a link or a pipe in
// their place is refused, never replaced nor followed.
TEST(AtomicFile, OwnFilesReplaceOnlyRegularFiles) {
    testing::TempDir folder;
    folder.write("elsewhere.xsd", "kept");
    fs::create_symlink("elsewhere.xsd", folder / "link.xsd");
    ASSERT_EQ(mkfifo((folder / "pipe.xsd").c_str(), 0644), 0);
    for (const char* name : {"link.xsd", "pipe.xsd"}) {
        EXPECT_THROW(write_file_atomically(folder / name, "x"), RuntimeError) << name;
    }
    EXPECT_TRUE(fs::is_symlink(folder / "link.xsd"));
    EXPECT_TRUE(fs::is_fifo(folder / "pipe.xsd"));
    EXPECT_EQ(testing::read_file(folder / "elsewhere.xsd"), "kept");
}

// A process killed while it writes leaves no file behind: the text has no
// name until it is complete. Whenever the kill lands, the folder holds
// nothing or the whole text.
TEST(AtomicFile, AKilledWriterLeavesNothingBehind) {
    const std::string text(32 << 20, 'x');
    for (int delay_ms : {0, 2, 10, 40}) {
        testing::TempDir folder;
        const fs::path target = folder / "big.json";
        const pid_t child = fork();
        if (child == 0) {
            write_output_file(target, text);
            _exit(0);
        }
        usleep(delay_ms * 1000);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        const auto names = names_in(folder.path());
        if (names.empty()) continue;
        EXPECT_EQ(names, std::vector<std::string>{"big.json"}) << delay_ms;
        EXPECT_EQ(fs::file_size(target), text.size()) << delay_ms;
    }
}

// Output files behave as ordinary output: links are followed, modes kept,
// special files written directly.
TEST(OutputFile, KeepsWhatItFindsAtThePath) {
    testing::TempDir folder;
    folder.write("target.json", "old");
    fs::create_symlink("target.json", folder / "link.json");
    write_output_file(folder / "link.json", "via link");
    EXPECT_TRUE(fs::is_symlink(folder / "link.json"));
    EXPECT_EQ(testing::read_file(folder / "target.json"), "via link");

    fs::create_directory(folder / "sub");
    fs::create_symlink("sub/new.json", folder / "dangling.json");
    write_output_file(folder / "dangling.json", "created");
    EXPECT_TRUE(fs::is_symlink(folder / "dangling.json"));
    EXPECT_EQ(testing::read_file(folder / "sub" / "new.json"), "created");

    const fs::path private_file = folder.write("private.json", "a longer old text");
    fs::permissions(private_file, fs::perms::owner_read | fs::perms::owner_write);
    write_output_file(private_file, "new");
    EXPECT_EQ(testing::read_file(private_file), "new");
    EXPECT_EQ(mode_of(private_file), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(names_in(folder.path()),
              (std::vector<std::string>{"dangling.json", "link.json", "private.json", "sub", "target.json"}));
}

TEST(OutputFile, WritesANamedPipeDirectly) {
    testing::TempDir folder;
    const fs::path pipe = folder / "pipe.json";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const pid_t writer = fork();
    if (writer == 0) {
        write_output_file(pipe, "through the pipe");  // waits for the reader
        _exit(0);
    }
    testing::PipeReader reader(pipe);
    int status = 0;
    waitpid(writer, &status, 0);
    EXPECT_EQ(reader.finish(), "through the pipe");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::is_fifo(pipe));
}

}  // namespace
}  // namespace calyra

namespace calyra {
namespace {

// Where a file system gives temporaries names while they are written, a
// writer that dies leaves one; the next write into that folder removes it
// once it is plainly dead: named as a temporary, unlocked, a minute old.
TEST(AtomicFile, TheNextWriteRemovesTemporariesOfDeadWriters) {
    testing::TempDir folder;
    const auto old_file = [&](const std::string& name) {
        const fs::path path = folder.write(name, "partial");
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 120, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        return path;
    };
    const fs::path dead = old_file(".out.json.calyra-tmp-0123456789abcdef");
    const fs::path fresh = folder.write(".out.json.calyra-tmp-fedcba9876543210", "being written");
    const fs::path locked = old_file(".out.json.calyra-tmp-00000000000000aa");
    const int lock = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    // Names that only look alike are the user's.
    const std::vector<std::string> kept_names = {".out.json.0123456789abcdef", ".out.json.calyra-tmp-0123",
                                                 "out.json.calyra-tmp-0123456789abcdef",
                                                 ".x.calyra-tmp-0123456789ABCDEF"};
    for (const auto& name : kept_names) old_file(name);
    fs::create_directory(folder / ".d.calyra-tmp-0123456789abcdee");

    for (int round = 0; round < 2; ++round) {
        if (round == 0)
            write_output_file(folder / "report.json", "{}");
        else
            write_file_atomically(folder / "cached.xsd", "<x/>");
        EXPECT_FALSE(fs::exists(dead));
        EXPECT_TRUE(fs::exists(fresh));
        EXPECT_TRUE(fs::exists(locked));
        for (const auto& name : kept_names) EXPECT_TRUE(fs::exists(folder / name)) << name;
        EXPECT_TRUE(fs::exists(folder / ".d.calyra-tmp-0123456789abcdee"));
        old_file(dead.filename().string());
    }
    ::close(lock);
    remove_dead_temporaries(folder.path());
    EXPECT_FALSE(fs::exists(locked));
}

// Devices, pipes and sockets are written as they are and keep their names;
// below /dev, /proc and /sys nothing new is ever made.
TEST(OutputFile, SpecialFilesAreWrittenDirectlyAndNothingIsCreatedInSystemFolders) {
    testing::TempDir folder;
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", folder / "null-link");
    folder.write("plain.txt", "x");
    struct Case {
        fs::path path;
        bool direct;
    };
    for (const Case& c : {Case{"/dev/null", true}, Case{"/dev/stdout", true}, Case{"/dev/no-such-calyra-file", true},
                          Case{"/proc/self/fd/1", true}, Case{folder / "pipe", true}, Case{folder / "null-link", true},
                          Case{folder / "plain.txt", false}, Case{folder / "missing.json", false},
                          Case{folder.path(), false}})
        EXPECT_EQ(is_written_directly(c.path), c.direct) << c.path;

    EXPECT_NO_THROW(write_output_file("/dev/null", "{}"));
    try {
        write_output_file("/dev/no-such-calyra-file.json", "{}");
        ADD_FAILURE() << "a file was made in /dev";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot write the file '/dev/no-such-calyra-file.json': there is no such file, and none is created "
                  "below /dev, /proc or /sys.");
    }
    EXPECT_FALSE(fs::exists("/dev/no-such-calyra-file.json"));
}

}  // namespace
}  // namespace calyra
