/*
 * Checks the way a file embedded in a certificate takes to disk: base64 text becomes bytes or no
 * value, the given name is reduced to one that stays inside a folder, and extract_files writes the
 * bytes under it. The extraction tests pass content that is already decoded, so they need no
 * base64, and each works in its own TempDir.
 */
#include "render/embedded_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/temp_dir.h"

namespace calyra::render {
namespace {

namespace fs = std::filesystem;
using calyra::testing::read_file;
using calyra::testing::TempDir;

// Whitespace does not count towards the multiple of four: SGVs and bG8h, split by a newline and a
// space, give "Hel" and "lo!". Empty text gives an empty string, which differs from no value.
TEST(Base64, DecodesWhatXmlSchemaAllowsAndNothingElse) {
    const struct {
        const char* text;
        std::optional<std::string> bytes;
    } cases[] = {
        {"SGVsbG8=", "Hello"},
        {"SGVs\n bG8h", "Hell" "o!"},
        {"", ""},
        {"SGk=", "Hi"},
        {"SA==", "H"},
        {"SGVsbG8", std::nullopt},    // not a multiple of four
        {"SGV$bG8=", std::nullopt},   // not in the alphabet
        {"SA==SA==", std::nullopt},   // data after the padding
        {"S===", std::nullopt},
    };
    for (const auto& test : cases) EXPECT_EQ(decode_base64(test.text), test.bytes) << test.text;
}

TEST(SafeFileName, KeepsANameInsideAnyFolder) {
    const struct {
        const char* given;
        const char* safe;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"C:\\Users\\x\\cal.png", "cal.png"},
        {"..", "file"},
        {".hidden", "hidden"},
        {"-rf", "rf"},
        {"", "file"},
        {"a/", "file"},
        {"Prüfbericht 2024.pdf", "Prüfbericht 2024.pdf"},
        {"a\x01" "b|c*d?.txt", "a_b_c_d_.txt"},
        {"evil\xE2\x80\xAEgpj.exe", "evil_gpj.exe"},  // a right-to-left override
        {"name. ", "name"},
    };
    for (const auto& test : cases) EXPECT_EQ(safe_file_name(test.given), test.safe) << test.given;
    // The limit is 120 bytes and the extension survives the cut: 116 + 4.
    EXPECT_EQ(safe_file_name(std::string(1000, 'x').append(".txt")), std::string(116, 'x').append(".txt"));
    // Cut between characters, not inside one.
    std::string umlauts;
    for (int i = 0; i < 200; ++i) umlauts += "ü";
    // Each ü takes two bytes. Beside x and .pdf 115 bytes are left, which would split a character,
    // so 114 remain and the name has 119 bytes.
    EXPECT_EQ(safe_file_name("x" + umlauts + ".pdf"), "x" + umlauts.substr(0, 114) + ".pdf");
    EXPECT_EQ(safe_file_name(std::string(200, '\xC3') ).find_first_not_of('_'), std::string::npos);
}

TEST(ExtractFiles, WritesEveryFileUnderItsSafeNameNumberingRepeats) {
    TempDir dir;
    const fs::path folder = dir / "out/files";
    const std::vector<EmbeddedFile> files = {
        {"../a.txt", "text/plain", "one", ""},
        {"a.txt", "text/plain", "two", ""},
        {"sub/a.txt", "text/plain", "three", ""},
        {"broken.bin", "application/octet-stream", std::nullopt, ""},
    };
    const auto report = extract_files(files, folder);
    // A file that fails keeps its entry, so the report can be indexed like the input.
    ASSERT_EQ(report.size(), 4u);
    EXPECT_EQ(read_file(folder / "a.txt"), "one");
    EXPECT_EQ(read_file(folder / "a-2.txt"), "two");
    EXPECT_EQ(read_file(folder / "a-3.txt"), "three");
    EXPECT_FALSE(report[0].failure);
    ASSERT_TRUE(report[3].failure);
    EXPECT_FALSE(fs::exists(folder / "broken.bin"));
    // Here "../a.txt" would land if it were joined to the folder as given.
    EXPECT_FALSE(fs::exists(dir / "out/a.txt"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 5u);  // out, out/files and its three files: nothing else anywhere
}

TEST(ExtractFiles, ReplacesARegularFileButNeverWritesThroughALink) {
    TempDir dir;
    const fs::path folder = dir / "files";
    fs::create_directories(folder);
    // Numbering is for repeats within one call; a file left by an earlier run is replaced under
    // its own name.
    dir.write("files/old.txt", "earlier run");
    const fs::path victim = dir.write("victim.txt", "keep me");
    fs::create_symlink(victim, folder / "link.txt");

    const auto report = extract_files({{"old.txt", "text/plain", "new", ""}, {"link.txt", "text/plain", "evil", ""}}, folder);
    EXPECT_EQ(read_file(folder / "old.txt"), "new");
    EXPECT_FALSE(report[0].failure);
    ASSERT_TRUE(report[1].failure);
    EXPECT_EQ(read_file(victim), "keep me");
    EXPECT_TRUE(fs::is_symlink(folder / "link.txt"));
}

// A regular file stands where a parent folder is needed. The failure comes back in the report
// entry, not as an exception.
TEST(ExtractFiles, ReportsAFolderThatCannotBeMade) {
    TempDir dir;
    dir.write("plain", "a file where the folder should be");
    const auto report = extract_files({{"a.txt", "text/plain", "x", ""}}, dir / "plain/sub");
    ASSERT_EQ(report.size(), 1u);
    EXPECT_TRUE(report[0].failure);
}

}  // namespace
}  // namespace calyra::render
