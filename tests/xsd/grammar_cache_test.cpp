/*
 * Checks how a SchemaProcessor keeps compiled grammars on disk: a first run writes them, a later
 * run loads them, and a kept file that cannot be used is compiled and written again. The fixture
 * directs the cache and state folders into one temporary directory, so schemas, grammars and
 * signing key of a test all lie there. A typical test builds one processor to fill the grammar
 * folder, changes something on disk, builds a second, and compares findings, inodes or bytes. The
 * last test does this for the bundled releases, without the fixture.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/temp_dir.h"
#include "xsd/grammar_file.h"
#include "xsd/grammar_key.h"
#include "xsd/grammar_store.h"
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
    KeptGrammars()
        : cache_home_("XDG_CACHE_HOME", home_.path().string()),
          state_home_("XDG_STATE_HOME", (home_ / "state").string()) {
        release_ = home_ / "Calyra" / "9.0.0";
        fs::create_directories(release_);
        fs::copy_file(kData + "cert.xsd", release_ / "cert.xsd");
        fs::copy_file(kData + "si.xsd", release_ / "si.xsd");
    }

    std::vector<std::string> sources() const { return {(release_ / "cert.xsd").string()}; }
    // Grammars lie in a sibling of the Calyra folder, not inside it; the first test relies on this
    // when it counts the entries of release_.
    fs::path grammar_folder() const { return home_ / "Calyra-grammars" / "9.0.0"; }

    std::vector<fs::path> grammar_files() const {
        std::vector<fs::path> files;
        // With an error code, a folder that does not exist gives an empty range instead of an
        // exception, and so an empty list.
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
        // Two faults of different kinds: a text where the schema wants a number, and a missing
        // country code. If the fixture document no longer holds one of these strings, find gives
        // npos and replace throws std::out_of_range, so no test goes on with an unchanged
        // document.
        const std::string value = "<si:value>20.5", country = "<dcc:countryCode>DE</dcc:countryCode>";
        document.replace(document.find(value), value.size(), "<si:value>warm");
        document.replace(document.find(country), country.size(), "");
        std::string text;
        for (const auto& issue : processor.validation_issues(document))
            text += issue.path + " -> " + issue.reason + " [" + issue.value.value_or("") + "]\n";
        return text;
    }

    // The findings of the same schema compiled afresh, never kept.
    static std::string fresh_findings() {
        SchemaProcessor fresh({kData + "cert.xsd"});
        return findings(fresh);
    }

    // Whether `file` is a grammar file this user's Calyra wrote.
    static bool authentic(const fs::path& file) {
        // Takes the key as it is now, so a file signed before the key was replaced gives false, as
        // do an absent key and a file that cannot be read.
        auto key = detail::user_grammar_key();
        auto text = detail::read_regular_file(file, detail::MAX_GRAMMAR_FILE_BYTES, false);
        return key && text && detail::authenticated_grammar_file(*text, *key);
    }

    // The kept file with its header or payload changed, signed again with
    // the user's key: a forgery by someone who has the key.
    static std::string re_signed(const std::string& intact, void (*change)(detail::GrammarHeader&, std::string&)) {
        // The file must be authentic under the current key, because header and payload come from
        // the authenticated result. Both are copied, so intact can serve the next case.
        auto key = detail::user_grammar_key();
        auto file = detail::authenticated_grammar_file(intact, *key);
        EXPECT_TRUE(file);
        detail::GrammarHeader header = file->header;
        std::string payload(file->payload);
        change(header, payload);
        return detail::compose_grammar_file(header, payload, *key);
    }

    // The declaration order matters: home_ must exist before the two environment settings and
    // release_ take paths from it, and it is destroyed after them.
    TempDir home_;
    ScopedEnv cache_home_;
    ScopedEnv state_home_;
    fs::path release_;
};

ino_t inode(const fs::path& path) {
    // Equal inodes are read as "not written again", since a new file put in place of an existing
    // one has another inode even when its bytes are the same. A failed stat gives 0.
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST_F(KeptGrammars, LaterRunsLoadWhatTheFirstCompiled) {
    std::string compiled_findings;
    std::vector<std::string> compiled_globals;
    {
        // The scope ends the first processor before the second is built, as between two program
        // runs. The element names are copied as texts because the elements belong to its model.
        SchemaProcessor first(sources());
        compiled_findings = findings(first);
        for (const auto* element : first.model().global_elements()) compiled_globals.push_back(element->name.text());
    }
    EXPECT_EQ(compiled_findings, fresh_findings());
    fs::path kept = only_grammar_file();
    EXPECT_TRUE(authentic(kept));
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

// Raises the stored length of the first string starting "countryCode" by 50.
void raise_a_string_length(detail::GrammarHeader&, std::string& payload) {
    // The name in UTF-16 little-endian, 11 letters in 22 bytes. The size is given because the
    // string would otherwise end at its first zero byte.
    const std::string name("c\0o\0u\0n\0t\0r\0y\0C\0o\0d\0e\0", 22);
    const auto at = payload.find(name);
    ASSERT_NE(at, std::string::npos);
    // The length is a 64-bit number in the 8 bytes just before the text. The bounds below check
    // that these bytes really are a length: a string starting with countryCode has at least 11
    // characters.
    ASSERT_GE(at, 8u);
    std::uint64_t length = 0;
    std::memcpy(&length, payload.data() + at - 8, 8);
    ASSERT_GE(length, 11u);
    ASSERT_LE(length, 40u);
    // A stored 11 becomes 61, so a reader that believed it would take 50 characters of other data
    // into the name.
    length += 50;
    std::memcpy(payload.data() + at - 8, &length, 8);
}

TEST_F(KeptGrammars, DamagedOrForgedFilesGiveTheSameFindingsAsNoFile) {
    const std::string expected = fresh_findings();
    { SchemaProcessor first(sources()); }
    fs::path kept = only_grammar_file();
    const std::string intact = read_file(kept);

    struct Damage {
        const char* name;
        std::string content;
    };
    std::string flipped = intact;
    // XOR with a nonzero value is sure to change the byte, and counting from the end places it in
    // the grammars, not in the header.
    flipped[flipped.size() - 100] ^= 0x55;
    detail::GrammarKey other_key{};
    other_key.fill(7);
    auto parsed = detail::authenticated_grammar_file(intact, *detail::user_grammar_key());
    ASSERT_TRUE(parsed);
    // The first seven contents have no valid signature under the user's key. The four after them
    // do, so the signature cannot be what refuses them: the header itself has to be compared with
    // the sources, release, file name and Xerces build expected here.
    const Damage damages[] = {
        {"empty", ""},
        {"truncated header", intact.substr(0, 20)},
        {"truncated grammars", intact.substr(0, intact.size() - 1)},
        {"one byte changed", flipped},
        {"longer", intact + "x"},
        {"not ours", "<xs:schema/>\n"},
        {"signed with another key", detail::compose_grammar_file(parsed->header, parsed->payload, other_key)},
        {"a header listing no schema file, signed again",
         re_signed(intact, [](detail::GrammarHeader& header, std::string&) { header.sources.clear(); })},
        {"another release's file, signed again",
         re_signed(intact, [](detail::GrammarHeader& header, std::string&) { header.release = "9.0.1"; })},
        {"another file's name, signed again",
         re_signed(intact, [](detail::GrammarHeader& header, std::string&) { header.name[0] ^= 1; })},
        {"another Xerces build, signed again",
         re_signed(intact, [](detail::GrammarHeader& header, std::string&) { header.build += "x"; })},
    };
    std::vector<Damage> cases(std::begin(damages), std::end(damages));
    // Only the patched Xerces checks what it reads back.
    if (std::string(CALYRA_XERCES_RECIPE) != "system")
        cases.push_back({"a string's length raised, signed again", re_signed(intact, raise_a_string_length)});
    for (const Damage& damage : cases) {
        SCOPED_TRACE(damage.name);
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before the processor looks for it.
        std::ofstream(kept, std::ios::binary | std::ios::trunc) << damage.content;
        SchemaProcessor again(sources());
        // Unusable content must neither change the findings nor stay on disk. The rewritten file
        // has to equal the first byte for byte, so writing the grammars must be repeatable; it
        // also gives the next case an intact start.
        EXPECT_EQ(findings(again), expected);
        EXPECT_EQ(read_file(only_grammar_file()), intact) << "not written again";
    }
}

TEST_F(KeptGrammars, SpecialFilesAreReplacedNotRead) {
    const std::string expected = fresh_findings();
    { SchemaProcessor first(sources()); }
    const fs::path kept = only_grammar_file();
    const std::string intact = read_file(kept);
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so code that
    // simply opened one would hang the test rather than fail it.
    const fs::path fifo = home_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Special {
        const char* name;
        void (*make)(const fs::path& kept, const fs::path& fifo, const std::string& intact);
    };
    const Special specials[] = {
        {"a FIFO", [](const fs::path& kept, const fs::path&, const std::string&) {
             fs::remove(kept);
             ASSERT_EQ(::mkfifo(kept.c_str(), 0600), 0);
         }},
        {"a link to /dev/zero", [](const fs::path& kept, const fs::path&, const std::string&) {
             // Reading this device never reaches an end, so a reader that checked neither file
             // type nor size would not return.
             fs::remove(kept);
             fs::create_symlink("/dev/zero", kept);
         }},
        {"a link to the intact file", [](const fs::path& kept, const fs::path&, const std::string& intact) {
             // The bytes behind the link are authentic, so the link itself has to be the reason
             // for the replacement.
             fs::remove(kept);
             std::ofstream(kept.string() + ".elsewhere", std::ios::binary) << intact;
             fs::create_symlink(kept.string() + ".elsewhere", kept);
         }},
        {"a file of 1,025 MB", [](const fs::path& kept, const fs::path&, const std::string&) {
             // 1025 << 20 is 1,074,790,400 bytes, one mebibyte more than a gibibyte. The added
             // zero bytes take little disk space where the file system supports sparse files.
             fs::resize_file(kept, std::uintmax_t{1025} << 20);
         }},
        {"a FIFO listed as a source", [](const fs::path& kept, const fs::path& fifo, const std::string& intact) {
             // The inner lambda must convert to a plain function pointer and so cannot capture; it
             // reaches the path through a static variable. The assignment stands apart because a
             // static is initialized only once.
             static fs::path listed;
             listed = fifo;
             std::ofstream(kept, std::ios::binary | std::ios::trunc)
                 << re_signed(intact, [](detail::GrammarHeader& header, std::string&) {
                        header.sources.push_back({listed.string(), std::string(32, '0')});
                    });
         }},
    };
    for (const Special& special : specials) {
        SCOPED_TRACE(special.name);
        special.make(kept, fifo, intact);
        SchemaProcessor again(sources());
        EXPECT_EQ(findings(again), expected);
        // symlink_status does not follow links, so a link left in place fails here even if it
        // leads to a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(kept)));
        EXPECT_EQ(read_file(kept), intact) << "not replaced";
        fs::remove(kept.string() + ".elsewhere");
    }
}

TEST_F(KeptGrammars, ChangedImportIsCompiledAgain) {
    { SchemaProcessor first(sources()); }
    fs::path kept = only_grammar_file();
    ino_t written = inode(kept);

    // A value that was a double must now be an integer: 20.5 becomes a finding.
    std::string si = read_file(release_ / "si.xsd");
    const std::string double_value = "name=\"value\" type=\"xs:double\"";
    // Only the imported file changes, while cert.xsd and the path given to the processor stay the
    // same, so the kept file must depend on the imports too.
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

    // only_grammar_file() expects exactly one file, so this call checks that the older one was
    // removed. The path of cert.xsd is unchanged, so the new name must come from its content.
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
    // A regular file takes the path of the release folder, so creating that folder must fail. The
    // processor has to leave it alone rather than delete it to make room.
    std::ofstream(grammar_folder()) << "in the way";
    SchemaProcessor processor(sources());
    EXPECT_EQ(findings(processor), fresh_findings());
    EXPECT_TRUE(fs::is_regular_file(grammar_folder()));
}

TEST_F(KeptGrammars, WithoutAKeyNothingIsKept) {
    // A file where the key's folder should be.
    std::ofstream(home_ / "state") << "in the way";
    SchemaProcessor processor(sources());
    EXPECT_EQ(findings(processor), fresh_findings());
    EXPECT_FALSE(fs::exists(grammar_folder()));
}

TEST_F(KeptGrammars, TheKeyIsPrivateAndOneForConcurrentFirstRuns) {
    // The size is fixed before the threads start, so each one writes to its own element through a
    // reference that stays valid, and no lock is needed.
    std::vector<std::optional<detail::GrammarKey>> keys(8);
    std::vector<std::thread> runs;
    for (auto& key : keys) runs.emplace_back([&key] { key = detail::user_grammar_key(); });
    for (auto& run : runs) run.join();
    const fs::path path = home_ / "state" / "calyra" / "grammar.key";
    // Without this check eight empty results would equal each other and pass the comparison below.
    ASSERT_TRUE(keys.front());
    for (const auto& key : keys) EXPECT_EQ(key, keys.front());
    EXPECT_EQ(read_file(path), std::string(keys.front()->begin(), keys.front()->end()));
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(path.parent_path()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1)
        << "temporaries left beside the key";
}

TEST_F(KeptGrammars, AKeyOthersCanReadIsReplaced) {
    { SchemaProcessor first(sources()); }
    const fs::path kept = only_grammar_file();
    const fs::path key = home_ / "state" / "calyra" / "grammar.key";
    const std::string old_key = read_file(key);
    // The key bytes stay the same and the mode goes from 0600 to 0644, so the mode alone must
    // cause the replacement.
    fs::permissions(key, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);

    SchemaProcessor again(sources());
    EXPECT_NE(read_file(key), old_key);
    EXPECT_EQ(fs::status(key).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(authentic(only_grammar_file())) << "kept under the old key";
    EXPECT_EQ(findings(again), fresh_findings());
}

TEST_F(KeptGrammars, CleaningRemovesWhatCanNeverBeLoaded) {
    { SchemaProcessor first(sources()); }
    const fs::path kept = only_grammar_file();
    const fs::path folder = grammar_folder();
    // A grammar file is named by 32 hex digits and ".grammar"; a temporary one has a leading dot
    // and 16 more hex digits at the end.
    const std::string hex32(32, 'a'), hex16(16, 'b');
    std::ofstream(folder / (hex32 + ".grammar")) << "calyra-grammars 3\nmac " << std::string(64, '0') << "\n";
    ASSERT_EQ(::mkfifo((folder / ("c" + hex32.substr(1) + ".grammar")).c_str(), 0600), 0);
    const fs::path dead = folder / ("." + hex32 + ".grammar." + hex16);
    const fs::path live = folder / ("." + std::string(32, 'd') + ".grammar." + hex16);
    std::ofstream(dead) << "left by a killed run";
    // Age tells the two temporaries apart: one left for an hour counts as abandoned, while a new
    // one may belong to a run that is still writing.
    fs::last_write_time(dead, fs::file_time_type::clock::now() - std::chrono::hours(1));
    std::ofstream(live) << "being written";
    std::ofstream(folder / "notes.txt") << "not ours to judge";

    remove_untrusted_grammars();

    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    // Directory order is unspecified, hence the sorting. In the expected list the leading dot
    // sorts before the hex digits of the kept name, and those before the n of notes.txt.
    std::sort(left.begin(), left.end());
    const std::vector<std::string> expected = {live.filename().string(), kept.filename().string(), "notes.txt"};
    EXPECT_EQ(left, expected);
}

// Copies the bundled schema at `address` into `folder`, with every schema
// it names from the web copied beside it and named by its local path, the
// way the schema cache keeps a release. Gives the local path.
fs::path lay_bundled_schema(const std::string& address, const fs::path& folder) {
    const fs::path bundle = fs::path(CALYRA_TEST_DATA) / ".." / ".." / "schemas";
    // Strips the scheme, leaving for instance host/dcc/v3.1.0/dcc.xsd, which is also the layout of
    // the bundle folder. Only the last part names the local copy, so the schemas of one release
    // need distinct file names.
    const std::string path = address.substr(address.find("://") + 3);
    const fs::path local = folder / fs::path(path).filename();
    std::string text = read_file(bundle / path);
    // Compiled once for all recursive calls. The raw string needs its delimiter because the
    // pattern itself contains a closing parenthesis followed by a quote.
    static const std::regex web_location(R"re(schemaLocation="(https?://[^"]+)")re");
    std::smatch match;
    std::string rewritten, rest = text;
    // Each round keeps the text before a match, lays the named schema by recursion and goes on
    // behind it. The match refers into rest, so rest may be replaced only after prefix and address
    // were used. Nothing records the schemas already laid, so the bundle must hold no circular
    // imports.
    while (std::regex_search(rest, match, web_location)) {
        rewritten += match.prefix().str() + "schemaLocation=\"" + lay_bundled_schema(match[1], folder).string() + "\"";
        rest = match.suffix().str();
    }
    std::ofstream(local, std::ios::binary) << rewritten + rest;
    return local;
}

// The grammars of every bundled release are kept by its first run and
// loaded, not compiled again, by the next: nothing Xerces writes of a real
// release is refused on reading.
TEST(KeptReleaseGrammars, EveryBundledReleaseLoadsWhatItsFirstRunKept) {
    TempDir home;
    ScopedEnv cache_home("XDG_CACHE_HOME", home.path().string());
    ScopedEnv state_home("XDG_STATE_HOME", (home / "state").string());
    for (const std::string version : {"3.1.0", "3.1.1", "3.1.2", "3.2.0", "3.2.1", "3.3.0"}) {
        SCOPED_TRACE(version);
        const fs::path release = home / "Calyra" / version;
        fs::create_directories(release);
        const fs::path main = lay_bundled_schema("https://ptb.de/dcc/v" + version + "/dcc.xsd", release);
        std::vector<std::string> globals;
        {
            SchemaProcessor first({main.string()});
            for (const auto* element : first.model().global_elements()) globals.push_back(element->name.text());
        }
        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(home / "Calyra-grammars" / version)) kept.push_back(entry.path());
        // Stops the whole test, later releases included, because front() needs an element.
        ASSERT_EQ(kept.size(), 1u);
        const ino_t written = inode(kept.front());

        SchemaProcessor second({main.string()});
        EXPECT_EQ(inode(kept.front()), written) << "the kept grammars were compiled again";
        std::vector<std::string> loaded;
        for (const auto* element : second.model().global_elements()) loaded.push_back(element->name.text());
        EXPECT_EQ(loaded, globals);
    }
}

}  // namespace
}  // namespace calyra::xsd
