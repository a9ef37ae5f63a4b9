// The Xerces the project links is the one its build script and patches
// describe: built by the current recipe, with every patch in it.

#include <sodium.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using calyra::testing::read_file;

const fs::path kScripts = fs::path(CALYRA_TEST_DATA) / ".." / ".." / "scripts";

// The patch files, by name in bytewise order, as scripts/build-xerces applies them.
std::vector<std::string> patch_names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(kScripts)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("xerces-") && name.ends_with(".patch")) names.push_back(name);
    }
    // The directory is iterated in no specified order, while the recipe hash depends on the order
    // in which the patches are joined.
    std::sort(names.begin(), names.end());
    return names;
}

bool system_xerces() { return std::string(CALYRA_XERCES_RECIPE) == "system"; }

TEST(XercesBuild, RecipeIsTheHashOfTheBuildScriptAndPatches) {
    if (system_xerces()) GTEST_SKIP() << "the system's Xerces is built by no recipe of ours";
    // Hashes one string: the build script's text followed by each patch in sorted order, so a
    // change to any of them gives another recipe.
    std::string text = read_file(kScripts / "build-xerces");
    for (const std::string& name : patch_names()) text += read_file(kScripts / name);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    // Each call writes two digits and a null, which the next call overwrites; the last null fills
    // the final place in hex.
    for (std::size_t i = 0; i < crypto_hash_sha256_BYTES; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    // The recipe is the first 12 hex digits, that is, the first 6 bytes of the hash.
    EXPECT_EQ(std::string(hex, 12), CALYRA_XERCES_RECIPE)
        << "the build links a Xerces of another recipe: run scripts/build to build the current one";
}

TEST(XercesBuild, EveryPatchIsInTheLinkedLibrary) {
#ifndef CALYRA_XERCES_LIBRARY
    GTEST_SKIP() << "the system's Xerces carries none of the project's patches; tests needing them are skipped";
#else
    const std::string library = read_file(CALYRA_XERCES_LIBRARY);
    ASSERT_FALSE(library.empty()) << CALYRA_XERCES_LIBRARY;
    const std::vector<std::string> names = patch_names();
    // With no patches found, the loop below would pass without checking anything.
    ASSERT_FALSE(names.empty());
    for (const std::string& file : names) {
        // Strips the 7 characters of "xerces-" and the 6 of ".patch": xerces-foo.patch has 16, so
        // 3 remain, giving foo.
        const std::string name = file.substr(7, file.size() - 7 - 6);
        // The null after the name keeps a patch foo from being found through the marker of a patch
        // foo-bar.
        EXPECT_NE(library.find("calyra-xerces-patch:" + name + '\0'), std::string::npos)
            << file << " is not in " << CALYRA_XERCES_LIBRARY;
    }
#endif
}

}  // namespace
