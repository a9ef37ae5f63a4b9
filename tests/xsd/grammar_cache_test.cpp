#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "xsd/schema_processor.h"

namespace calyra::xsd {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;

const std::string kData = std::string(CALYRA_TEST_DATA) + "/schema/";

// A per-user cache in a temporary folder holding the fixture schema as
// release "9.0.0", laid out the way the schema cache keeps a release.
class KeptGrammars : public ::testing::Test {
protected:
    KeptGrammars() : cache_home_("XDG_CACHE_HOME", home_.path().string()) {
        release_ = home_ / "Calyra" / "9.0.0";
        fs::create_directories(release_);
        fs::copy_file(kData + "cert.xsd", release_ / "cert.xsd");
        fs::copy_file(kData + "si.xsd", release_ / "si.xsd");
    }

    std::vector<std::string> sources() const { return {(release_ / "cert.xsd").string()}; }
    fs::path grammar_folder() const { return home_ / "Calyra-grammars" / "9.0.0"; }

    std::vector<fs::path> grammar_files() const {
        std::vector<fs::path> files;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(grammar_folder(), ignored)) files.push_back(entry.path());
        return files;
    }
    fs::path only_grammar_file() const {
        auto files = grammar_files();
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? fs::path() : files.front();
    }

    // Every finding of a faulty certificate, in one comparable text.
    static std::string findings(const SchemaProcessor& processor) {
        std::string document = read_file(kData + "cert_valid.xml");
        const std::string value = "<si:value>20.5", country = "<dcc:countryCode>DE</dcc:countryCode>";
        document.replace(document.find(value), value.size(), "<si:value>warm");
        document.replace(document.find(country), country.size(), "");
        std::string text;
        for (const auto& issue : processor.validation_issues(document))
            text += issue.path + " -> " + issue.reason + " [" + issue.value.value_or("") + "]\n";
        return text;
    }

    TempDir home_;
    ScopedEnv cache_home_;
    fs::path release_;
};

ino_t inode(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST_F(KeptGrammars, LaterRunsLoadWhatTheFirstCompiled) {
    std::string compiled_findings;
    std::vector<std::string> compiled_globals;
    {
        SchemaProcessor first(sources());
        compiled_findings = findings(first);
        for (const auto* element : first.model().global_elements()) compiled_globals.push_back(element->name.text());
    }
    ASSERT_FALSE(compiled_findings.empty());
    fs::path kept = only_grammar_file();
    ino_t written = inode(kept);

    SchemaProcessor second(sources());
    EXPECT_EQ(inode(kept), written) << "the kept grammars were compiled again";
    EXPECT_EQ(findings(second), compiled_findings);
    std::vector<std::string> globals;
    for (const auto* element : second.model().global_elements()) globals.push_back(element->name.text());
    EXPECT_EQ(globals, compiled_globals);
    EXPECT_EQ(second.target_namespace(), "https://example.org/dcc");
    // The schema cache's own folder holds only the schemas.
    EXPECT_EQ(std::distance(fs::directory_iterator(release_), fs::directory_iterator()), 2);
}

TEST_F(KeptGrammars, DamagedFilesGiveTheSameFindingsAsNoFile) {
    std::string expected;
    std::string intact;
    {
        SchemaProcessor first(sources());
        expected = findings(first);
    }
    fs::path kept = only_grammar_file();
    intact = read_file(kept);

    struct Damage {
        const char* name;
        std::string content;
    };
    std::string flipped = intact;
    flipped[flipped.size() - 100] ^= 0x55;
    const Damage damages[] = {
        {"empty", ""},
        {"truncated header", intact.substr(0, 20)},
        {"truncated grammars", intact.substr(0, intact.size() - 1)},
        {"one byte changed", flipped},
        {"longer", intact + "x"},
        {"not ours", "<xs:schema/>\n"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        std::ofstream(kept, std::ios::binary | std::ios::trunc) << damage.content;
        SchemaProcessor again(sources());
        EXPECT_EQ(findings(again), expected);
        EXPECT_EQ(read_file(only_grammar_file()).size(), intact.size()) << "not written again";
    }
}

TEST_F(KeptGrammars, ChangedImportIsCompiledAgain) {
    { SchemaProcessor first(sources()); }
    fs::path kept = only_grammar_file();
    ino_t written = inode(kept);

    // A value that was a double must now be an integer: 20.5 becomes a finding.
    std::string si = read_file(release_ / "si.xsd");
    const std::string double_value = "name=\"value\" type=\"xs:double\"";
    si.replace(si.find(double_value), double_value.size(), "name=\"value\" type=\"xs:integer\"");
    std::ofstream(release_ / "si.xsd", std::ios::binary | std::ios::trunc) << si;

    SchemaProcessor again(sources());
    auto issues = again.validation_issues(read_file(kData + "cert_valid.xml"));
    ASSERT_FALSE(issues.empty());
    EXPECT_EQ(issues.front().value, "20.5");
    EXPECT_NE(inode(only_grammar_file()), written);
}

TEST_F(KeptGrammars, OnlyTheNewestFileOfAReleaseStays) {
    { SchemaProcessor first(sources()); }
    fs::path older = only_grammar_file();

    std::string main = read_file(release_ / "cert.xsd");
    main.replace(main.find("<xs:element name=\"orphan\""), 0, "<xs:element name=\"added\" type=\"xs:string\"/>\n");
    std::ofstream(release_ / "cert.xsd", std::ios::binary | std::ios::trunc) << main;
    SchemaProcessor again(sources());

    fs::path newer = only_grammar_file();
    EXPECT_NE(newer, older);
    EXPECT_TRUE(again.model().find_global_element({"https://example.org/dcc", "added"}));
}

TEST_F(KeptGrammars, SchemasOutsideTheCacheAreNotKept) {
    SchemaProcessor processor({kData + "cert.xsd"});
    EXPECT_FALSE(fs::exists(home_ / "Calyra-grammars"));
}

TEST_F(KeptGrammars, UnwritableGrammarFolderOnlyCostsTime) {
    // A file where the folder should be: nothing can be kept, all still works.
    fs::create_directories(home_ / "Calyra-grammars");
    std::ofstream(grammar_folder()) << "in the way";
    SchemaProcessor processor(sources());
    EXPECT_FALSE(findings(processor).empty());
    EXPECT_TRUE(fs::is_regular_file(grammar_folder()));
}

}  // namespace
}  // namespace calyra::xsd
