/*
 * Checks reading whole files into memory: exact bytes on success, an empty optional with errno set
 * when the path cannot be read, and a RuntimeError when the content exceeds a bound. The bound
 * comes from the caller or, if none is given, from the environment setting, whose parsing is
 * tested last.
 */
#include "support/read_file.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "calyra/errors.h"
#include "support/settings.h"

namespace calyra {
namespace {

namespace fs = std::filesystem;

// Returns the message of the RuntimeError thrown for a file that is too large. An unreadable path
// throws nothing and so gives "no failure" as well; other exception types pass through to the
// test.
std::string failure_of(const std::string& path, std::optional<std::size_t> bound = std::nullopt) {
    try {
        bound ? read_file(path, *bound) : read_file(path);
    } catch (const RuntimeError& error) {
        return error.what();
    }
    return "no failure";
}

TEST(ReadFile, ReadsBytesOrSaysWhyNot) {
    testing::TempDir folder;
    // The length is given because the text holds a NUL: 4 letters, 2 line-end bytes, the NUL, 6
    // letters and 0xFF make 14.
    const std::string text = std::string("line\r\n\0binary\xff", 14);
    const fs::path file = folder.write("cert.xml", text);
    EXPECT_EQ(read_file(file.string()), text);

    struct Case {
        std::string path;
        int error;
    };
    // The last path has a NUL inside. Cut there it would name a file "a"; the expected answer is
    // that no such file exists.
    for (const Case& c : {Case{(folder / "missing.xml").string(), ENOENT}, Case{folder.path().string(), EISDIR},
                          Case{"", ENOENT}, Case{std::string("a\0b", 3), ENOENT}}) {
        // Cleared so that a value left by an earlier call cannot pass for this one.
        errno = 0;
        EXPECT_EQ(read_file(c.path), std::nullopt) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }
}

TEST(ReadFile, InputDocumentsAreBounded) {
    testing::TempDir folder;
    testing::ScopedEnv bound("CALYRA_MAX_INPUT_MB", "1");
    const fs::path at_bound = folder.write("at_bound.xml", "");
    fs::resize_file(at_bound, 1'000'000);
    // The bound is inclusive, and a megabyte here is 1,000,000 bytes: a file of exactly that size
    // is still read.
    EXPECT_EQ(read_file(at_bound.string())->size(), 1'000'000u);

    // A sparse file is refused by its size, unread; an endless device after
    // one byte past the bound.
    const fs::path sparse = folder.write("sparse.xml", "");
    fs::resize_file(sparse, 10'000'000'000);
    for (const std::string& path : {sparse.string(), std::string("/dev/zero")}) {
        EXPECT_EQ(failure_of(path), "The file '" + path +
                                        "' is larger than 1 MB, the most an input document may hold (setting "
                                        "CALYRA_MAX_INPUT_MB).");
    }
    // A bound passed by the caller is named in the message without the setting. 1000 is shown in
    // bytes, while 1 << 20 is a whole number of binary megabytes and shown as MiB.
    EXPECT_EQ(failure_of("/dev/zero", 1000), "The file '/dev/zero' is larger than the bound of 1000 bytes.");
    EXPECT_EQ(failure_of("/dev/zero", 1 << 20), "The file '/dev/zero' is larger than the bound of 1 MiB.");
}

TEST(ReadFile, ReadsANamedPipeToItsEnd) {
    testing::TempDir folder;
    const fs::path pipe = folder / "in.xml";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string text(300'000, 'p');  // more than a pipe holds at once
    const pid_t writer = fork();
    // The child does the writing because opening a pipe for writing waits until someone opens it
    // for reading. The temporary stream is flushed and closed at the end of its statement, before
    // _exit, which leaves without running the test program's own exit handlers.
    if (writer == 0) {
        std::ofstream(pipe, std::ios::binary) << text;
        _exit(0);
    }
    EXPECT_EQ(read_file(pipe.string()), text);
    // Collects the ended child so that it does not remain as a zombie process.
    waitpid(writer, nullptr, 0);
}

TEST(ReadFile, TheBoundSettingMustBeAPositiveWholeNumber) {
    {
        testing::ScopedEnv unset("CALYRA_MAX_INPUT_MB", "");
        // An empty setting counts as none, and the default is 1024 megabytes of 1,000,000 bytes
        // each.
        EXPECT_EQ(settings::max_input_bytes(), 1024'000'000u);
    }
    for (const char* value : {"0", "-1", "1.5", "12MB", "99999999999999999999"}) {
        testing::ScopedEnv bound("CALYRA_MAX_INPUT_MB", value);
        try {
            settings::max_input_bytes();
            ADD_FAILURE() << value;
        } catch (const ValueError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "The setting CALYRA_MAX_INPUT_MB must be a positive whole number of megabytes, not '" +
                          std::string(value) + "'.");
        }
    }
}

}  // namespace
}  // namespace calyra
