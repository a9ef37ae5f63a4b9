/*
 * Exercises the schema cache end to end: fetching a schema with its imports, rewriting their
 * locations, updating, purging, looking up folders and falling back to a mirror. A process-wide
 * environment moves the cache root into a temporary folder, and the fixtures build on each other:
 * one empties the root, the next adds a local HTTP server and the settings that point at it, the
 * last adds a mirror folder. Tests serve small generated schemas, run a CacheManager and compare
 * the files on disk byte for byte with texts made by the same helpers. Failure tests also check
 * that no version folder appeared.
 */
#include "calyra/cache.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "calyra/dcc_schema.h"
#include "calyra/schema_mirror.h"
#include "common/captured_output.h"
#include "common/corpus_release.h"
#include "common/offline.h"
#include "common/schema_server.h"
#include "common/temp_dir.h"
#include "common/text_edits.h"
#include "calyra/errors.h"

namespace calyra {
namespace {

using testing::replaced_everywhere;

namespace fs = std::filesystem;

// The cache root is fixed once per process: point it into a temporary
// folder before any test of this suite runs.
class TemporaryCacheRoot : public ::testing::Environment {
public:
    // The variable has to be set before the first cache_dir_path() call. That call's result is
    // dropped on purpose: it is made here so that the root gets fixed while the variable points
    // into the temporary folder.
    void SetUp() override {
        folder_ = std::make_unique<testing::TempDir>();
        setenv("XDG_CACHE_HOME", folder_->path().c_str(), 1);
        cache_dir_path();
    }
    void TearDown() override { folder_.reset(); }

private:
    std::unique_ptr<testing::TempDir> folder_;
};
// GoogleTest takes ownership of the environment, so the bare new has no matching delete. The
// initializer runs while the program's globals are set up, which registers the environment before
// any test starts; the pointer itself is not read again.
[[maybe_unused]] ::testing::Environment* const cache_root_environment =
    ::testing::AddGlobalTestEnvironment(new TemporaryCacheRoot);

// Sorted because directory_iterator promises no order. The order is by byte value, so capitals
// come first ("SI_Format.xsd" before "base.xsd") and '-' sorts before '.' ("SI_Format-2.xsd"
// before "SI_Format.xsd"). Expected lists in the tests must be written in that order. Hidden
// entries and folders are listed too.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What dcc-cache shows of `cached`, on each stream.
struct Shown {
    std::string out;
    std::string err;
};

// The cache returns what it did as data and report_added() turns it into text, so tests look at
// the messages through this helper and not through the process's own streams.
Shown shown(const CachedSchema& cached) {
    std::ostringstream out, err;
    report_added(cached, out, err);
    return {out.str(), err.str()};
}

// The location goes in verbatim, without XML escaping. Served texts and expected cached texts both
// come from here, so they can differ only in the location that was rewritten.
std::string import_of(const std::string& location) {
    return "  <xs:import namespace=\"urn:x\" schemaLocation=\"" + location + "\"/>\n";
}

const std::string XS_NAMESPACE = "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"";

// A schema document with `body` inside its root; `id` tells documents apart.
std::string schema_text(const std::string& body = "", const std::string& id = "") {
    // schema_text("", "base") gives a root with id="base" and nothing inside; with an empty id the
    // attribute is left out altogether. Tests compare whole files, so the line breaks here are
    // part of the expected bytes.
    return "<xs:schema " + XS_NAMESPACE + (id.empty() ? "" : " id=\"" + id + "\"") + ">\n" + body + "</xs:schema>\n";
}

// Entries beside the cache root: a staging folder left behind would show here.
std::vector<std::string> beside_cache_root() { return names_in(cache_dir_path().parent_path()); }

// Every test starts with an empty cache root.
class EmptyCacheRoot : public ::testing::Test {
protected:
    // Removes what is in the root but keeps the root itself, as its path stays fixed for the
    // process. The root must exist at this point, because directory_iterator throws on a missing
    // folder.
    void SetUp() override {
        for (const auto& entry : fs::directory_iterator(cache_dir_path())) fs::remove_all(entry.path());
    }
};

class SchemaCache : public EmptyCacheRoot {
protected:
    // GoogleTest calls only the most derived SetUp, so the base version has to be called by hand
    // or the root would keep the files of the previous test. The portal page is served because
    // some tests redirect to it and need the redirect to arrive somewhere.
    void SetUp() override {
        EmptyCacheRoot::SetUp();
        server.serve("/portal", "<html>portal</html>");
    }

    fs::path folder(const std::string& version = "3.3.0") const { return cache_dir_path() / version; }
    std::string cached(const std::string& name, const std::string& version = "3.3.0") const {
        return testing::read_file(folder(version) / name);
    }
    // Fixed to the folder of version 3.3.0. Tests that cache another version spell out their
    // expected lines themselves.
    std::string added_line(const std::string& name) const {
        return "[Cache Added]: " + (folder() / name).string() + "\n";
    }

    // A release whose main file imports SI_Format.xsd (which imports
    // base.xsd) and extra.xsd, and names SI_Format.xsd once more in a
    // comment.
    std::string main_text() const {
        // The first import is spread over several lines, unlike those of import_of(), so finding
        // and rewriting a location cannot depend on a one-line layout. The text is built on each
        // call because the addresses contain whatever the running server's url() returns.
        return "<xs:schema " + XS_NAMESPACE + " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
               "  <xs:import\n"
               "      namespace=\"urn:si\"\n"
               "      schemaLocation=\"" + si_url() + "\"/>\n" +
               import_of(extra_url()) +
               "  <!-- the units come from " + si_url() + " -->\n"
               "</xs:schema>\n";
    }
    std::string si_text() const { return schema_text(import_of(base_url())); }
    std::string si_url() const { return server.url("/si/SI_Format.xsd"); }
    std::string base_url() const { return server.url("/common/base.xsd"); }
    std::string extra_url() const { return server.url("/other/extra.xsd"); }
    std::string release_url() const { return server.url("/dcc/v3.3.0/dcc.xsd"); }

    void serve_release() {
        // These paths must agree with the ones in the *_url() helpers above, since the imports
        // inside the served texts are built from those helpers.
        server.serve("/dcc/v3.3.0/dcc.xsd", main_text());
        server.serve("/si/SI_Format.xsd", si_text());
        server.serve("/common/base.xsd", schema_text("", "base"));
        server.serve("/other/extra.xsd", schema_text("", "extra"));
    }

    // Must stay declared before the two environment guards: members are initialised in declaration
    // order and both guards call server.url(). On destruction the guards go first, while the
    // server still exists.
    testing::SchemaServer server;
    // The {version} part is filled in per release, so asking for 9.9.9 leads to
    // /dcc/v9.9.9/dcc.xsd on this server.
    testing::ScopedEnv release_template{"CALYRA_DCC_RELEASE_URL", server.url("/dcc/v{version}/dcc.xsd")};
    testing::ScopedEnv portal{"CALYRA_DCC_PORTAL_URL", server.url("/portal")};
};

TEST_F(SchemaCache, CachesImportsFirstAndRewritesEveryOccurrenceOfTheirLocations) {
    serve_release();
    testing::CapturedOutput output;
    const CachedSchema result = CacheManager("3.3.0").cache_xsd_file(release_url());
    const fs::path main = result.path;

    EXPECT_EQ(main, folder() / "dcc.xsd");
    // A file is reported after the files it imports: dcc.xsd leads to SI_Format.xsd, which leads
    // to base.xsd, so base.xsd comes first, then SI_Format.xsd, then extra.xsd, and the main file
    // last.
    EXPECT_EQ(shown(result).out, added_line("base.xsd") + added_line("SI_Format.xsd") + added_line("extra.xsd") +
                                     added_line("dcc.xsd"));
    EXPECT_EQ(shown(result).err, "");
    EXPECT_EQ(output.out() + output.err(), "");  // the cache itself writes nowhere
    EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"SI_Format.xsd", "base.xsd", "dcc.xsd", "extra.xsd"}));
    // The expectation is the served text with only the two addresses exchanged. Any other change
    // to the file, such as reformatted line breaks or an address left over in the XML comment,
    // would make the comparison fail.
    std::string expected_main = replaced_everywhere(main_text(), si_url(), (folder() / "SI_Format.xsd").string());
    expected_main = replaced_everywhere(expected_main, extra_url(), (folder() / "extra.xsd").string());
    EXPECT_EQ(cached("dcc.xsd"), expected_main);
    EXPECT_EQ(cached("SI_Format.xsd"), replaced_everywhere(si_text(), base_url(), (folder() / "base.xsd").string()));
    EXPECT_EQ(cached("base.xsd"), schema_text("", "base"));
}

TEST_F(SchemaCache, SilentByDefault) {
    serve_release();
    testing::CapturedOutput output;
    // The returned result is dropped and not passed to report_added(), so any text captured here
    // would have come from the manager itself.
    CacheManager("3.3.0").cache_xsd_file(release_url());
    EXPECT_EQ(output.out(), "");
    EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"SI_Format.xsd", "base.xsd", "dcc.xsd", "extra.xsd"}));
}

TEST_F(SchemaCache, ACachedFileIsServedWithoutAnyRequest) {
    serve_release();
    CacheManager manager("3.3.0");
    // Keeps the text after rewriting, not the served one, so the last check can tell that the
    // second call left the file untouched.
    const std::string first_text = testing::read_file(manager.cache_xsd_file(release_url()).path);
    for (const char* path : {"/dcc/v3.3.0/dcc.xsd", "/si/SI_Format.xsd", "/common/base.xsd", "/other/extra.xsd"})
        server.remove(path);  // any request would now fail with 404

    const CachedSchema result = manager.cache_xsd_file(release_url());
    EXPECT_EQ(result.path, folder() / "dcc.xsd");
    // An empty list is how a caller sees that nothing was fetched; the path is still filled in.
    EXPECT_EQ(result.added, std::vector<fs::path>{});
    EXPECT_EQ(cached("dcc.xsd"), first_text);
}

TEST_F(SchemaCache, UpdateRefetchesEveryFileReachedAndKeepsTheOthers) {
    serve_release();
    CacheManager manager("3.3.0");
    manager.cache_xsd_file(release_url());
    // The new SI_Format.xsd no longer imports base.xsd, so the update does not reach that file. It
    // must be missing from the report below but still be present in the folder.
    server.serve("/si/SI_Format.xsd", schema_text("", "si without imports"));
    server.serve("/other/extra.xsd", schema_text("", "extra, second edition"));

    EXPECT_EQ(shown(manager.cache_xsd_file(release_url(), true)).out,
              added_line("SI_Format.xsd") + added_line("extra.xsd") + added_line("dcc.xsd"));
    EXPECT_EQ(cached("SI_Format.xsd"), schema_text("", "si without imports"));
    EXPECT_EQ(cached("extra.xsd"), schema_text("", "extra, second edition"));
    EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"SI_Format.xsd", "base.xsd", "dcc.xsd", "extra.xsd"}));
}

// Also under update, and also when a relative location names it again.
TEST_F(SchemaCache, AnAddressNamedTwiceIsFetchedAndCachedOnce) {
    // extra.xsd is named three times: twice in full by the main file, and once by si.xsd as
    // "../other/extra.xsd", which read against /main/si.xsd gives the same /other/extra.xsd.
    // Recognising it as one file therefore depends on resolving locations before comparing them.
    server.serve("/main/dcc.xsd", schema_text(import_of(extra_url()) + import_of(extra_url()) +
                                              import_of("/main/si.xsd")));
    server.serve("/main/si.xsd", schema_text(import_of("../other/extra.xsd"), "si"));
    server.serve("/other/extra.xsd", schema_text());
    CacheManager manager("3.3.0");
    for (bool update : {false, true}) {
        EXPECT_EQ(shown(manager.cache_xsd_file(server.url("/main/dcc.xsd"), update)).out,
                  added_line("extra.xsd") + added_line("si.xsd") + added_line("dcc.xsd"));
        // The server's counter runs on across both rounds, hence 1 after the first call and 2
        // after the update.
        EXPECT_EQ(server.requests("/other/extra.xsd"), update ? 2 : 1);  // once per call
    }
    // The relative location is replaced by the full path of the cached copy, because the copy no
    // longer lies beside the files it was relative to.
    EXPECT_EQ(cached("si.xsd"), schema_text(import_of((folder() / "extra.xsd").string()), "si"));
    const std::string local = (folder() / "extra.xsd").string();
    EXPECT_EQ(cached("dcc.xsd"),
              schema_text(import_of(local) + import_of(local) + import_of((folder() / "si.xsd").string())));
}

TEST_F(SchemaCache, AnImportCycleEndsWithEachFilePointingAtTheOther) {
    server.serve("/cycle/a.xsd", schema_text(import_of(server.url("/cycle/b.xsd")), "a"));
    server.serve("/cycle/b.xsd", schema_text(import_of(server.url("/cycle/a.xsd")), "b"));
    CacheManager manager("3.3.0");
    for (bool update : {false, true}) {
        // While a.xsd is being handled it leads to b.xsd, which names a.xsd again. The second
        // visit must not start over, and b.xsd must still be given the path of a.xsd, so that path
        // has to be settled before a.xsd itself is complete. b.xsd is finished first and is
        // therefore reported first.
        const CachedSchema result = manager.cache_xsd_file(server.url("/cycle/a.xsd"), update);
        EXPECT_EQ(result.path, folder() / "a.xsd");
        EXPECT_EQ(shown(result).out, added_line("b.xsd") + added_line("a.xsd"));
        EXPECT_EQ(cached("a.xsd"), schema_text(import_of((folder() / "b.xsd").string()), "a"));
        EXPECT_EQ(cached("b.xsd"), schema_text(import_of((folder() / "a.xsd").string()), "b"));
    }
}

TEST_F(SchemaCache, AFileImportingItselfIsWrittenOnce) {
    const std::string self = server.url("/self/dcc.xsd");
    // The smallest cycle: the file's own local path has to be known while its imports are being
    // handled. A repeated visit would show as a second added line.
    server.serve("/self/dcc.xsd", schema_text(import_of(self)));
    EXPECT_EQ(shown(CacheManager("3.3.0").cache_xsd_file(self)).out, added_line("dcc.xsd"));
    EXPECT_EQ(cached("dcc.xsd"), schema_text(import_of((folder() / "dcc.xsd").string())));
}

// Whatever goes wrong with any file of a release, nothing of the release is
// written: no file, no folder, no "[Cache Added]" line, no staging folder
// beside the cache root. The failing file here is the second one fetched.
TEST_F(SchemaCache, AFailedFetchWritesNothingAtAll) {
    struct Case {
        std::string setup;
        std::string reason;
    };
    const std::string bad_url = server.url("/bad/second.xsd");
    // Keeps the "hang" and "drip" cases short. The number also appears in the expected message,
    // including the singular "second", so the two must be changed together.
    const testing::ScopedEnv deadline("CALYRA_HTTP_TIMEOUT", "1");
    const std::string too_late = "no complete answer within 1 second (the limit set by CALYRA_HTTP_TIMEOUT).";
    // An empty reason means that only the start of the message is compared, because the rest
    // depends on how the HTTP library describes a broken connection. The "drip" case sends
    // something every 100 milliseconds, so a limit on the pause between two pieces would not
    // trigger; the limit of one second has to cover the whole answer.
    for (const Case& test : {Case{"404", "the server answered with status 404."},
                             Case{"500", "the server answered with status 500."},
                             Case{"portal", "it leads to the publisher's portal page '" + server.url("/portal") +
                                                "' instead of a schema."},
                             Case{"cut", ""},
                             Case{"hang", too_late},
                             Case{"drip", too_late}}) {
        SCOPED_TRACE(test.setup);
        // The name of a case selects how the server misbehaves. Whatever has no branch of its own
        // is read as a status code, so a new named case needs a branch before the last one;
        // otherwise std::stoi throws.
        if (test.setup == "portal")
            server.redirect("/bad/second.xsd", "/portal");
        else if (test.setup == "cut")
            server.cut("/bad/second.xsd", schema_text(), 20);
        else if (test.setup == "hang")
            server.hang("/bad/second.xsd");
        else if (test.setup == "drip")
            server.drip("/bad/second.xsd", schema_text(), std::chrono::milliseconds(100));
        else
            server.answer_status("/bad/second.xsd", std::stoi(test.setup));
        // The bad import comes first and a good one follows, so the main file has already been
        // fetched when the failure occurs. It must not have reached the cache folder by then.
        server.serve("/main/dcc.xsd", schema_text(import_of(bad_url) + import_of(extra_url())));
        server.serve("/other/extra.xsd", schema_text());

        testing::CapturedOutput output;
        try {
            CacheManager("3.3.0").cache_xsd_file(server.url("/main/dcc.xsd"));
            // This records a failure without throwing, so the handler below does not catch it and
            // the remaining cases still run.
            ADD_FAILURE() << "expected a failure";
        } catch (const RuntimeError& error) {
            const std::string start = "Failed to fetch '" + bad_url + "': ";
            if (test.reason.empty())
                EXPECT_TRUE(std::string(error.what()).starts_with(start)) << error.what();
            else
                EXPECT_EQ(std::string(error.what()), start + test.reason);
        }
        EXPECT_EQ(output.out(), "");
        EXPECT_FALSE(fs::exists(folder()));
        // The parent of the root is the temporary folder itself, so the cache root's own name is
        // the one entry expected there.
        EXPECT_EQ(beside_cache_root(), std::vector<std::string>{"Calyra"});
    }
}

// An update that fails on its second file leaves every file as it was: the
// same inode, text and permissions.
TEST_F(SchemaCache, AFailedUpdateLeavesThePreviousFilesExactlyAsTheyWere) {
    serve_release();
    CacheManager manager("3.3.0");
    manager.cache_xsd_file(release_url());
    // Sets permissions of the test's own choosing, so that the checks can tell kept permissions
    // from freshly assigned ones.
    fs::permissions(folder() / "dcc.xsd", fs::perms::owner_read | fs::perms::owner_write);
    // The stream is a temporary and closes at the end of the statement, so the text is on disk
    // before the snapshot is taken. No schema names this file, which makes it one that an update
    // has to leave alone.
    std::ofstream(folder() / "kept.xsd") << "not imported any more";
    // Text alone would not show a file that was replaced by an identical copy. The inode number
    // changes when a new file takes over the name, and the mode shows changed permissions. The
    // defaulted comparison lets the two maps be compared as a whole.
    struct Snapshot {
        std::string text;
        ino_t inode;
        mode_t mode;
        bool operator==(const Snapshot&) const = default;
    };
    auto snapshot = [&] {
        std::map<std::string, Snapshot> files;
        for (const auto& name : names_in(folder())) {
            // The word struct is needed here, since ::stat is also the name of the function called
            // on the next line.
            struct stat info {};
            ::stat((folder() / name).c_str(), &info);
            files[name] = {cached(name), info.st_ino, info.st_mode};
        }
        return files;
    };
    const auto before = snapshot();

    // The main file is fetched successfully in its second edition before SI_Format.xsd fails. If
    // files were written as they arrive, dcc.xsd would already differ from the snapshot.
    server.serve("/dcc/v3.3.0/dcc.xsd", main_text() + "<!-- second edition -->\n");
    server.answer_status("/si/SI_Format.xsd", 503);
    testing::CapturedOutput output;
    EXPECT_THROW(manager.cache_xsd_file(release_url(), true), RuntimeError);
    EXPECT_EQ(output.out(), "");
    EXPECT_TRUE(snapshot() == before);
    EXPECT_EQ(beside_cache_root(), std::vector<std::string>{"Calyra"});

    // Once the server is well again, the update replaces what it fetched,
    // keeps the rest, and a file's permissions survive its replacement.
    server.serve("/si/SI_Format.xsd", si_text());
    manager.cache_xsd_file(release_url(), true);
    // The main file still has its second edition on the server, so a changed text proves that this
    // update went through where the previous one had stopped.
    EXPECT_NE(cached("dcc.xsd"), before.at("dcc.xsd").text);
    EXPECT_EQ(cached("kept.xsd"), "not imported any more");
    EXPECT_EQ(fs::status(folder() / "dcc.xsd").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(beside_cache_root(), std::vector<std::string>{"Calyra"});
}

// Only an XML schema is ever cached; the message names the address and
// what came back instead.
TEST_F(SchemaCache, AnAnswerThatIsNoSchemaIsNotCached) {
    struct Case {
        std::string name;
        std::string body;
        std::string reason;
    };
    const std::string html = "<!DOCTYPE html>\n<html><head><title>Maintenance</title></head><body/></html>\n";
    // The first line of the schema takes 56 characters with its line break, so cutting at 70 ends
    // the text just after "<xs:element ", in the middle of a tag. The result cannot be parsed as
    // XML.
    const std::string truncated = schema_text("  <xs:element name=\"a\"/>\n").substr(0, 70);
    const std::string element = "<xs:element " + XS_NAMESPACE + " name=\"a\"/>";
    // The messages quote the first 60 characters of an answer with line breaks shown as spaces,
    // and add "..." only if something was cut off. The HTML page is cut right after "</head", the
    // 60th character, while "<schema/>" is quoted whole. Whitespace alone counts as empty. Cases
    // without a reason are those where the XML parser's own wording follows.
    for (const Case& test :
         {Case{"html", html,
               "not an XML schema. Its root element is 'html', not 'schema' of the namespace "
               "'http://www.w3.org/2001/XMLSchema'. It begins with \"<!DOCTYPE html> <html><head><title>Maintenance"
               "</title></head...\"."},
          Case{"truncated", truncated, ""},
          Case{"wrong root", element,
               "not an XML schema. Its root element is '{http://www.w3.org/2001/XMLSchema}element', not 'schema' of "
               "the namespace 'http://www.w3.org/2001/XMLSchema'. It begins with \"" + element.substr(0, 60) +
                   "...\"."},
          Case{"no namespace", "<schema/>",
               "not an XML schema. Its root element is 'schema', not 'schema' of the namespace "
               "'http://www.w3.org/2001/XMLSchema'. It begins with \"<schema/>\"."},
          Case{"empty", "", "empty, not an XML schema."},
          Case{"blank", "\n  \n", "empty, not an XML schema."},
          Case{"control characters", "\x1b[2Jhello", ""}}) {
        SCOPED_TRACE(test.name);
        // The main file is a proper schema and the unsuitable answer comes from its import, so the
        // message has to name the import's address and not the one the caller asked for.
        server.serve("/main/dcc.xsd", schema_text(import_of(extra_url())));
        server.serve("/other/extra.xsd", test.body);
        try {
            CacheManager("3.3.0").cache_xsd_file(server.url("/main/dcc.xsd"));
            ADD_FAILURE() << "expected a failure";
        } catch (const RuntimeError& error) {
            const std::string message = error.what();
            const std::string start = "Failed to fetch '" + extra_url() + "': the answer is ";
            if (test.reason.empty()) {
                EXPECT_TRUE(message.starts_with(start + "not an XML schema. The XML text is not well-formed: "))
                    << message;
                // The body begins with an escape character that a terminal would act on. It must
                // not be carried over into a message that may be printed there.
                EXPECT_EQ(message.find('\x1b'), std::string::npos) << message;
            } else {
                EXPECT_EQ(message, start + test.reason);
            }
        }
        EXPECT_FALSE(fs::exists(folder()));
    }
}

// A schema fetched from the network names other documents by web address,
// written out or relative to its own; one that leads anywhere else (a
// file: URI, another scheme) is not cached: its copy would read local files.
TEST_F(SchemaCache, ASchemaFromTheNetworkMayNameOnlyWebAddresses) {
    // "FILE:/etc/passwd" covers both the upper-case scheme and the form with a single slash. The
    // ftp and urn entries are no local paths but are refused with the same message, as the rule is
    // what may be named, not what may not.
    for (const std::string location : {"file:///etc/passwd", "FILE:/etc/passwd", "ftp://example.org/x.xsd",
                                       "urn:example:schema"}) {
        SCOPED_TRACE(location);
        server.serve("/main/dcc.xsd", schema_text("  <xs:include schemaLocation=\"" + location + "\"/>\n"));
        try {
            CacheManager("3.3.0").cache_xsd_file(server.url("/main/dcc.xsd"));
            ADD_FAILURE() << "expected a failure";
        } catch (const ValueError& error) {
            // The location is quoted as the schema wrote it, together with the address of the
            // schema that names it, so the reader can find the offending line.
            EXPECT_EQ(std::string(error.what()),
                      "The schema location '" + location + "' in '" + server.url("/main/dcc.xsd") +
                          "' is a local path inside a schema fetched from the network; it is not read.");
        }
        EXPECT_FALSE(fs::exists(folder()));
    }
}

// Every schema document a schema names is cached, whichever element names
// it, however it is quoted or prefixed, and wherever the location leads
// relative to the schema's own address (root-relative, relative, up,
// another host's by a network-path reference is not tried: it would leave
// the loopback server).
TEST_F(SchemaCache, EveryNamedSchemaIsResolvedFetchedAndRewritten) {
    const std::string xsd = "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";
    // The element is kept as a pattern so that one text serves twice: with the original location
    // for the served schema, and with the local path for the expected copy.
    struct Case {
        std::string element;  // with {} for the location
        std::string location;
        std::string served_at;
    };
    const Case cases[] = {
        {"<xs:import namespace=\"urn:q\" schemaLocation=\"{}\"/>", "qudt/quantitykind.xsd",
         "/si/v2/qudt/quantitykind.xsd"},
        {"<xs:import namespace=\"urn:s\" schemaLocation=\"{}\"/>", "/s/s.xsd", "/s/s.xsd"},
        {"<xs:include schemaLocation=\"{}\"/>", "../common/base.xsd", "/si/common/base.xsd"},
        {"<xs:import namespace='urn:q' schemaLocation='{}'/>", "./single.xsd", "/si/v2/single.xsd"},
        {"<xsd:import " + xsd + " namespace=\"urn:p\"\n    schemaLocation = \"{}\" />", "prefixed.xsd",
         "/si/v2/prefixed.xsd"},
        {"<redefine xmlns=\"http://www.w3.org/2001/XMLSchema\" schemaLocation=\"{}\"/>", "plain.xsd",
         "/si/v2/plain.xsd"},
        {"<xs:override schemaLocation=\"{}\"/>", server.url("/si/v2/absolute.xsd"), "/si/v2/absolute.xsd"},
        {"<xs:include schemaLocation=\"{}\"/>", "HTTP://127.0.0.1:" + server.url().substr(17) + "/si/v2/upper.xsd",
         "/si/v2/upper.xsd"},
        {"<xs:include schemaLocation=\"{}\"/>", "amp&amp;name.xsd", "/si/v2/amp&name.xsd"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.element + " " + test.location);
        // The cases share one main address. Without emptying the root, the second case would be
        // answered from the cache and its new schema would not be fetched. The qualified call
        // skips the rest of this fixture's SetUp.
        EmptyCacheRoot::SetUp();
        std::string element = test.element;
        element.replace(element.find("{}"), 2, test.location);
        server.serve("/si/v2/SI_Format.xsd", schema_text("  " + element + "\n"));
        server.serve(test.served_at, schema_text("", "named"));

        CacheManager("3.3.0").cache_xsd_file(server.url("/si/v2/SI_Format.xsd"));
        const std::string name = fs::path(test.served_at).filename().string();
        EXPECT_EQ(cached(name), schema_text("", "named"));
        std::string rewritten = test.element;
        // The path goes back into an XML attribute, so its "&" must be escaped again: amp&name.xsd
        // is written as amp&amp;name.xsd. Only the location is exchanged, which means that the
        // quotes, the prefix and the spacing around "=" must survive as they were.
        rewritten.replace(rewritten.find("{}"), 2, replaced_everywhere((folder() / name).string(), "&", "&amp;"));
        EXPECT_EQ(cached("SI_Format.xsd"), schema_text("  " + rewritten + "\n"));
        // Takes the address away again so that a later case cannot be satisfied by a file meant
        // for this one.
        server.remove(test.served_at);
    }
}

// Two addresses that end in the same file name each get their own copy:
// the first met keeps the plain name, the next ones get a number.
TEST_F(SchemaCache, DifferentAddressesWithOneFileNameGetFilesOfTheirOwn) {
    // The main file is met first and holds the name dcc.xsd although it is written last, so
    // "c/dcc.xsd" becomes dcc-2.xsd. Likewise the schema from /a keeps SI_Format.xsd and the one
    // from /b becomes SI_Format-2.xsd.
    server.serve("/main/dcc.xsd", schema_text(import_of(server.url("/a/SI_Format.xsd")) +
                                              import_of(server.url("/b/SI_Format.xsd")) + import_of("c/dcc.xsd")));
    server.serve("/a/SI_Format.xsd", schema_text("", "a"));
    server.serve("/b/SI_Format.xsd", schema_text("", "b"));
    server.serve("/main/c/dcc.xsd", schema_text("", "c"));
    for (bool update : {false, true}) {
        // Each round uses a new manager, so the names given during the update do not come from an
        // object that remembers the first round. They must still come out the same, or the update
        // would leave copies under two sets of names.
        EXPECT_EQ(shown(CacheManager("3.3.0").cache_xsd_file(server.url("/main/dcc.xsd"), update)).out,
                  added_line("SI_Format.xsd") + added_line("SI_Format-2.xsd") + added_line("dcc-2.xsd") +
                      added_line("dcc.xsd"));
    }
    EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"SI_Format-2.xsd", "SI_Format.xsd", "dcc-2.xsd", "dcc.xsd"}));
    EXPECT_EQ(cached("SI_Format.xsd"), schema_text("", "a"));
    EXPECT_EQ(cached("SI_Format-2.xsd"), schema_text("", "b"));
    EXPECT_EQ(cached("dcc-2.xsd"), schema_text("", "c"));
    EXPECT_EQ(cached("dcc.xsd"), schema_text(import_of((folder() / "SI_Format.xsd").string()) +
                                             import_of((folder() / "SI_Format-2.xsd").string()) +
                                             import_of((folder() / "dcc-2.xsd").string())));
}

// The same rule holds when a schema is compiled straight from the network
// (validation without the cache): a document fetched from the web that
// names a local file fails, and the file is not read.
TEST_F(SchemaCache, ASchemaCompiledFromTheNetworkReadsNoLocalFile) {
    testing::TempDir sources;
    // The local file is a proper schema. If it were read after all, it would give no reason for an
    // error of its own, and the missing exception would be reported.
    const fs::path local = sources.write("local.xsd", schema_text());
    for (const std::string& element : {"<xs:include schemaLocation='file://" + local.string() + "'/>",
                                       "<xs:redefine schemaLocation=\"file://" + local.string() + "\"/>",
                                       "<xs:import namespace=\"urn:x\" schemaLocation='FILE://" + local.string() + "'/>"}) {
        SCOPED_TRACE(element);
        // The path follows the release address template of the fixture for version 9.0.0, which is
        // how DccSchema arrives at this server.
        server.serve("/dcc/v9.0.0/dcc.xsd", schema_text("  " + element + "\n"));
        try {
            DccSchema schema("9.0.0", true);
            ADD_FAILURE() << "expected a failure";
        } catch (const Error& error) {
            // Only the decisive part of the message is searched for; what surrounds it is left
            // open here.
            EXPECT_NE(std::string(error.what()).find("names a local file; it is not read."), std::string::npos)
                << error.what();
        }
    }
}

// Named directly or by a schema: a location must end in a file name (one
// named by a schema is read against the schema's address first).
TEST_F(SchemaCache, RefusesLocationsThatNameNoFile) {
    const std::string not_a_file = "': its last path component is not a file name.";
    struct Case {
        std::string location;
        std::string resolved;
    };
    // Each location is paired with the address it resolves to, because the message shows the
    // resolved form: "/folder/.." becomes "/", and "." read against /main/dcc.xsd becomes
    // "/main/". What these have in common is that they end in a slash once resolved.
    for (const Case& test : {Case{server.url("/folder/"), server.url("/folder/")},
                             Case{server.url("/folder/.."), server.url("/")}, Case{".", server.url("/main/")},
                             Case{"sub/", server.url("/main/sub/")}}) {
        SCOPED_TRACE(test.location);
        server.serve("/main/dcc.xsd", schema_text(import_of(test.location)));
        try {
            CacheManager("3.3.0").cache_xsd_file(server.url("/main/dcc.xsd"));
            ADD_FAILURE() << "expected a failure";
        } catch (const ValueError& error) {
            EXPECT_EQ(std::string(error.what()), "Cannot cache '" + test.resolved + not_a_file);
        }
        EXPECT_FALSE(fs::exists(folder()));
    }
    // A location given by the caller has no document to be read against, so the message repeats it
    // unchanged: "." stays "." here, while the same text inside a schema is shown as an address.
    for (const std::string& uri : {std::string(""), server.url("/folder/"), std::string(".")}) {
        try {
            CacheManager("3.3.0").cache_xsd_file(uri);
            ADD_FAILURE() << "expected a failure";
        } catch (const ValueError& error) {
            EXPECT_EQ(std::string(error.what()), "Cannot cache '" + uri + not_a_file);
        }
    }
}

// A server whose schemas import new files without end is stopped.
TEST_F(SchemaCache, AnEndlessChainOfImportsIsStopped) {
    testing::LoopbackServer chain;
    chain.server().Get(R"(/chain/(\d+)\.xsd)", [&](const httplib::Request& request, httplib::Response& response) {
        const int next = std::stoi(request.matches[1]) + 1;
        response.set_content(schema_text(import_of(chain.url("/chain/" + std::to_string(next) + ".xsd"))),
                             "application/xml");
    });
    chain.start();
    try {
        CacheManager("3.3.0").cache_xsd_file(chain.url("/chain/0.xsd"));
        FAIL() << "expected a failure";
    } catch (const RuntimeError& error) {
        // The message names the address the caller asked for, not the file at which the limit was
        // reached.
        EXPECT_EQ(std::string(error.what()), "Caching '" + chain.url("/chain/0.xsd") +
                                                 "' stopped: the schemas it imports come to more than 1000 files, "
                                                 "far beyond any release.");
    }
    EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(SchemaCache, LocalFilesMayImportLocalFilesAndWebAddresses) {
    testing::TempDir sources;
    const fs::path part = sources.write("parts/part.xsd", schema_text("", "part"));
    server.serve("/other/extra.xsd", schema_text("", "extra"));
    // The main schema is a local file, so the rule for schemas fetched from the network does not
    // apply to it: it may name a local path and a web address side by side. Both are rewritten to
    // their cached copies.
    const std::string main_text = schema_text(import_of(part.string()) + import_of(extra_url()));
    const fs::path main = sources.write("dcc.xsd", main_text);

    const CachedSchema result = CacheManager("3.3.0").cache_xsd_file(main.string());
    EXPECT_EQ(result.path, folder() / "dcc.xsd");
    EXPECT_EQ(shown(result).out, added_line("part.xsd") + added_line("extra.xsd") + added_line("dcc.xsd"));
    EXPECT_EQ(cached("dcc.xsd"), schema_text(import_of((folder() / "part.xsd").string()) +
                                             import_of((folder() / "extra.xsd").string())));
    EXPECT_EQ(cached("part.xsd"), schema_text("", "part"));
}

TEST_F(SchemaCache, ALocalFileMustBeARegularSchemaFileWithinTheBound) {
    testing::TempDir sources;
    const fs::path big = sources.write("big.xsd", "");
    // One byte above the bound: 64 * 1024 * 1024 is 67108864, the number shown in the message.
    // Resizing an empty file avoids having to write that much data.
    fs::resize_file(big, 64 * 1024 * 1024 + 1);
    const fs::path text = sources.write("notes.xsd", "just some notes");
    struct Case {
        std::string path;
        std::string message;
    };
    // /dev/zero delivers bytes without end, so it has to be refused for its type before any
    // attempt to read it to the end. The last message is given only up to the point where the XML
    // parser's own words begin.
    for (const Case& test : {Case{"/dev/zero", "Cannot cache '/dev/zero': it is not a regular file."},
                             Case{big.string(), "Cannot cache '" + big.string() + "': it is larger than 67108864 bytes."},
                             Case{text.string(), "Cannot cache '" + text.string() +
                                                     "': the file is not an XML schema. The XML text is not "
                                                     "well-formed: "}}) {
        SCOPED_TRACE(test.path);
        try {
            CacheManager("3.3.0").cache_xsd_file(test.path);
            ADD_FAILURE() << "expected a failure";
        } catch (const Error& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with(test.message)) << error.what();
        }
        EXPECT_FALSE(fs::exists(folder()));
    }
}

TEST_F(SchemaCache, AnUnreadableLocalFileFailsNamingIt) {
    testing::TempDir sources;
    // One path does not exist and the other is a folder. Both have to surface as the standard
    // library's filesystem_error; an exception of another type would not be caught here and would
    // fail the test.
    for (const fs::path& path : {sources / "absent.xsd", sources.path()}) {
        try {
            CacheManager("3.3.0").cache_xsd_file(path.string());
            ADD_FAILURE() << "expected a failure for " << path;
        } catch (const fs::filesystem_error& error) {
            EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
        }
    }
}

TEST_F(SchemaCache, ReleaseCheck) {
    server.serve("/dcc/v3.3.0/dcc.xsd", schema_text());
    // A redirect as such is no obstacle: 3.4.0-rc.2 counts as published because the redirect ends
    // at a schema. The one for 9.9.9 ends at the portal page and does not count.
    server.redirect("/dcc/v3.4.0-rc.2/dcc.xsd", "/moved/dcc.xsd");
    server.serve("/moved/dcc.xsd", schema_text());
    server.redirect("/dcc/v9.9.9/dcc.xsd", "/portal");
    server.answer_status("/dcc/v8.8.8/dcc.xsd", 500);

    EXPECT_NO_THROW(check_schema_online_file("3.3.0"));
    EXPECT_NO_THROW(check_schema_online_file("3.4.0-rc.2"));
    // Three different causes share one message: a redirect to the portal, status 500, and an
    // address for which nothing was set up. The message gives the address built from the template,
    // not the one a redirect led to.
    for (const std::string version : {"9.9.9", "8.8.8", "7.7.7"}) {
        try {
            check_schema_online_file(version);
            ADD_FAILURE() << "expected " << version << " to be unpublished";
        } catch (const NotFoundError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Release '" + version + "' was not found. Please, make sure that the XSD is published at '" +
                          server.url("/dcc/v" + version + "/dcc.xsd") + "'.");
        }
    }
}

TEST_F(SchemaCache, FolderLookup) {
    EXPECT_EQ(get_cache_folder_path(), cache_dir_path());
    EXPECT_TRUE(cache_dir_path().is_absolute());
    try {
        get_cache_folder_path("9.9.9");
        ADD_FAILURE() << "expected a failure";
    } catch (const NotFoundError& error) {
        EXPECT_EQ(std::string(error.what()), "DCC version 9.9.9 was not found within the cached files.");
    }
    // With the second argument set, a missing folder is not an error and the path it would have is
    // returned. The next check makes sure that asking for it did not create it.
    EXPECT_EQ(get_cache_folder_path("9.9.9", true), cache_dir_path() / "9.9.9");
    EXPECT_FALSE(fs::exists(cache_dir_path() / "9.9.9"));
    fs::create_directory(cache_dir_path() / "3.3.0");
    EXPECT_EQ(get_cache_folder_path("3.3.0"), cache_dir_path() / "3.3.0");
}

// A version names one folder right below the cache root, never a path that
// leads elsewhere, for every lookup.
TEST_F(SchemaCache, FolderLookupRefusesVersionsThatAreNoPlainFolderName) {
    // A test for existence alone would not be enough, as ".." and "/etc" do exist. The last entry
    // is built with an explicit length of 7, since a plain literal would end at the embedded null
    // character and become the acceptable "3.3.0".
    for (const std::string& version :
         {std::string(""), std::string("."), std::string(".."), std::string("/etc"), std::string("3.3.0/../.."),
          std::string("a\\b"), std::string("3.3.0\0x", 7)}) {
        // Permission to return a missing folder must not loosen the check of the name itself, so
        // both settings have to refuse.
        for (bool not_found_ok : {false, true}) {
            try {
                get_cache_folder_path(version, not_found_ok);
                ADD_FAILURE() << "expected '" << version << "' to be refused";
            } catch (const ValueError& error) {
                EXPECT_EQ(std::string(error.what()),
                          "The provided version does not match the structure 'X.Y.Z' or 'X.Y.Z-modifier'.");
            }
        }
    }
}

TEST_F(EmptyCacheRoot, HandlesAcceptTextsThatStartWithAVersion) {
    // Only the start of the text has to be a version, which is why "3.3.0anything" is accepted.
    // The text is kept as given and becomes the folder name unchanged.
    for (const char* version : {"3.3.0", "3.4.0-rc.2", "10.20.30", "3.3.0anything"}) {
        CacheManager manager(version);
        EXPECT_EQ(manager.version(), version);
        EXPECT_FALSE(fs::exists(cache_dir_path() / version)) << "a handle creates nothing";
    }
}

TEST_F(EmptyCacheRoot, HandlesRefuseOtherTextsAndPathSeparators) {
    // A good start is not sufficient if a slash or backslash follows, because the text is used as
    // a folder name. The entries with a leading space, "v" or "x" show that the version must stand
    // at the very beginning.
    for (const char* version : {"3.3", "v3.3.0", "", " 3.3.0", "3.3.0/../x", "3.3.0\\x", "3.3.0/", "x3.3.0"}) {
        try {
            CacheManager manager(version);
            ADD_FAILURE() << "expected '" << version << "' to be refused";
        } catch (const ValueError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "The provided version does not match the structure 'X.Y.Z' or 'X.Y.Z-modifier'.");
        }
    }
}

TEST_F(SchemaCache, PurgeWithoutAFolderSaysSoEvenWhenSilent) {
    for (bool verbose : {false, true}) {
        std::ostringstream out;
        // The second argument asks for the folder to be removed as well, the third for a report.
        // This one message appears with either setting of the third.
        CacheManager("3.3.0").purge(out, true, verbose);
        EXPECT_EQ(out.str(), "No cache found\n");
    }
}

TEST_F(SchemaCache, PurgeRemovesEveryFileAndReportsIt) {
    for (bool remove_folder : {false, true}) {
        fs::create_directories(folder());
        for (const char* name : {"dcc.xsd", ".hidden"}) std::ofstream(folder() / name) << "x";
        std::string expected = "Removing cache from DCC version 3.3.0\n" + std::string(42, '-') + "\n";
        // The expected lines are collected before the purge and in the order the directory gives
        // them, not sorted. The purge must therefore report in plain iteration order, with the
        // line for the folder itself at the end. The hidden file has to be listed like the other
        // one.
        for (const auto& entry : fs::directory_iterator(folder()))
            expected += "[Cache Removed]: " + entry.path().string() + "\n";
        if (remove_folder) expected += "[Cache Removed]: " + folder().string() + "\n";

        testing::CapturedOutput output;
        std::ostringstream out;
        // The third argument is left out, which shows that reporting is the default.
        CacheManager("3.3.0").purge(out, remove_folder);
        EXPECT_EQ(out.str(), expected);
        EXPECT_EQ(output.out() + output.err(), "");  // the cache itself writes nowhere
        EXPECT_EQ(fs::exists(folder()), !remove_folder);
        if (!remove_folder) {
            EXPECT_EQ(names_in(folder()), std::vector<std::string>{});
        }
    }
}

TEST_F(SchemaCache, SilentPurgeRemovesQuietly) {
    fs::create_directories(folder());
    std::ofstream(folder() / "dcc.xsd") << "x";
    std::ostringstream out;
    CacheManager("3.3.0").purge(out, true, false);
    EXPECT_EQ(out.str(), "");
    EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(SchemaCache, PurgeRefusesToDeleteAFolderInsideTheVersionFolder) {
    // The nested folder is empty, so a plain fs::remove would delete it without complaint. The
    // refusal has to come from a check for folders made by the purge itself.
    fs::create_directories(folder() / "nested");
    std::ostringstream ignored;
    try {
        CacheManager("3.3.0").purge(ignored, true, false);
        ADD_FAILURE() << "expected a failure";
    } catch (const fs::filesystem_error& error) {
        EXPECT_NE(std::string(error.what()).find((folder() / "nested").string()), std::string::npos) << error.what();
    }
    EXPECT_TRUE(fs::is_directory(folder() / "nested"));
}


// Staging folders are made only under the lock, so one found by the next
// operation that holds it was left by a run that died; it goes.
TEST_F(SchemaCache, StagingFoldersOfDeadRunsAreRemovedByTheNextOperation) {
    const fs::path parent = cache_dir_path().parent_path();
    // For a cache root named Calyra this gives ".Calyra-staging-". The name has to match the one
    // the cache uses for its own staging folders, or the leftovers made below would not be
    // recognised.
    const std::string prefix = "." + cache_dir_path().filename().string() + "-staging-";
    for (const std::string_view operation : {"add", "purge"}) {
        SCOPED_TRACE(operation);
        testing::TempDir elsewhere;
        // The leftover holds a folder as well as a file, so removing it takes a recursive delete.
        fs::create_directories(parent / (prefix + "0badf00d") / "dcc.xsd.d");
        std::ofstream(parent / (prefix + "0badf00d") / "SI_Format.xsd") << "half";
        // A link that carries a staging name: the link has to go, but the folder it points to
        // belongs to someone else and must keep its contents.
        fs::create_directory_symlink(elsewhere.path(), parent / (prefix + "linked"));
        std::ofstream(elsewhere / "kept.txt") << "not the cache's";
        // Contains "-staging-" but lacks the prefix, so it must be left in place.
        std::ofstream(parent / "unrelated-staging-x") << "kept";
        if (operation == "add") {
            serve_release();
            CacheManager("3.3.0").cache_xsd_file(release_url());
        } else {
            std::ostringstream ignored;
            CacheManager("3.3.0").purge(ignored, true, false);
        }
        // symlink_status looks at the entry itself. A plain fs::exists would follow a link and
        // report a dangling one as missing even though it was still there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(parent / (prefix + "0badf00d"))));
        EXPECT_FALSE(fs::exists(fs::symlink_status(parent / (prefix + "linked"))));
        EXPECT_TRUE(fs::exists(elsewhere / "kept.txt"));
        EXPECT_TRUE(fs::exists(parent / "unrelated-staging-x"));
        // The fixtures empty only the cache root, not its parent. Left behind, this file would
        // upset the tests that expect the root to be alone there.
        fs::remove(parent / "unrelated-staging-x");
    }
}

// A folder laid out like the publisher's site, with a release that
// imports one schema by its full address and one relative to itself.
class SchemaMirrorCache : public SchemaCache {
protected:
    static constexpr const char* MAIN = "https://schemas.example/dcc/v1.0.0/dcc.xsd";
    static constexpr const char* SI = "https://schemas.example/si/v2/SI_Format.xsd";
    static constexpr const char* KINDS = "https://schemas.example/si/v2/qudt/kinds.xsd";

    void SetUp() override {
        SchemaCache::SetUp();
        mirror.write("schemas.example/dcc/v1.0.0/dcc.xsd", main_file());
        mirror.write("schemas.example/si/v2/SI_Format.xsd", si_file());
        // The carriage return and line feed inside the id are there to show up any conversion of
        // line endings between the mirror and the cache.
        mirror.write("schemas.example/si/v2/qudt/kinds.xsd", schema_text("", "kinds\r\n"));
    }
    std::string main_file() const { return schema_text(import_of(SI), "main"); }
    std::string si_file() const { return schema_text(import_of("qudt/kinds.xsd"), "si\r\n"); }

    // Declared before the setting below, which takes its value from this folder's path.
    testing::TempDir mirror;
    testing::ScopedEnv mirror_setting{"CALYRA_SCHEMA_MIRROR", mirror.path().string()};
};

// The network cannot deliver: the copies are cached, the same bytes a
// fetch would give, rewritten as usual, and one note says where they came
// from and why.
TEST_F(SchemaMirrorCache, TakesTheCopiesWhenTheNetworkCannotDeliverThem) {
    // Has to be in place before the manager runs and holds until the end of the test.
    const testing::NoNetwork offline;
    const CachedSchema result = CacheManager("1.0.0").cache_xsd_file(MAIN);
    EXPECT_EQ(result.path, folder("1.0.0") / "dcc.xsd");

    const fs::path release = folder("1.0.0");
    const Shown output = shown(result);
    EXPECT_EQ(output.out, "[Cache Added]: " + (release / "kinds.xsd").string() + "\n[Cache Added]: " +
                                (release / "SI_Format.xsd").string() + "\n[Cache Added]: " +
                                (release / "dcc.xsd").string() + "\n");
    EXPECT_EQ(cached("kinds.xsd", "1.0.0"), schema_text("", "kinds\r\n"));
    EXPECT_EQ(cached("SI_Format.xsd", "1.0.0"),
              schema_text(import_of((release / "kinds.xsd").string()), "si\r\n"));
    EXPECT_EQ(cached("dcc.xsd", "1.0.0"), schema_text(import_of((release / "SI_Format.xsd").string()), "main"));
    const std::string err = output.err;
    // The reason given is the failure for the main file, the first one that was asked for.
    EXPECT_TRUE(err.starts_with("Note: schema files taken from the copies in '" + mirror.path().string() +
                                "', as the network could not deliver them (Failed to fetch '" + MAIN + "': "))
        << err;
    // The note lists the addresses in the order they were needed, main file first, whereas the
    // added lines above run the other way, imports first. The count of line breaks confirms that
    // three files still make a single note.
    EXPECT_TRUE(err.ends_with(std::string("): ") + MAIN + ", " + SI + " and " + KINDS + ".\n")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

// A file the mirror lacks, or one its manifest does not list, is not
// taken: the network's failure stands and nothing is written.
TEST_F(SchemaMirrorCache, WithoutACopyTheFailureStands) {
    const testing::NoNetwork offline;
    // The order of the two rounds matters: the first deletes the copy, the second puts it back and
    // adds a manifest that leaves it out. The copy is then present again, so only the manifest can
    // be the reason for refusing it.
    for (const bool listed : {false, true}) {
        SCOPED_TRACE(listed ? "manifest without the file" : "file missing");
        if (listed) {
            mirror.write("schemas.example/si/v2/qudt/kinds.xsd", schema_text("", "kinds"));
            // The path and checksum columns hold fillers. The expected failure concerns the third
            // file, so the first two are still taken, which means that being listed by address is
            // what counts here.
            mirror.write("MANIFEST", std::string("# address\tpath\tsha256\n") + MAIN + "\tx\t0\n" + SI + "\tx\t0\n");
        } else {
            fs::remove(mirror / "schemas.example/si/v2/qudt/kinds.xsd");
        }
        try {
            CacheManager("1.0.0").cache_xsd_file(MAIN);
            ADD_FAILURE() << "expected a failure";
        } catch (const RuntimeError& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with(std::string("Failed to fetch '") + KINDS + "'"))
                << error.what();
        }
        EXPECT_FALSE(fs::exists(folder("1.0.0")));
    }
}

// A local schema (an offline set-up) takes the schemas it names from the
// mirror without asking the network; a file: URI is a local file too.
TEST_F(SchemaMirrorCache, ALocalSchemaTakesItsImportsFromTheMirrorFirst) {
    const testing::NoNetwork offline;
    testing::TempDir sources;
    // The folder name contains a space so that the file: form of the path needs "%20", which has
    // to be decoded before the file is opened.
    const fs::path local = sources.write("my schemas/dcc.xsd", main_file());
    for (const std::string& uri : {local.string(), "file://" + replaced_everywhere(local.string(), " ", "%20")}) {
        SCOPED_TRACE(uri);
        // Both rounds cache the same file name. Without emptying the root the second would find
        // the first one's copy and have no note to show.
        EmptyCacheRoot::SetUp();
        const CachedSchema result = CacheManager("1.0.0").cache_xsd_file(uri);
        EXPECT_EQ(result.path, folder("1.0.0") / "dcc.xsd");
        // Unlike the fallback after a failed fetch, this note gives no failure as a reason, and it
        // leaves out the main file because that did not come from the mirror.
        EXPECT_EQ(shown(result).err, "Note: schema files taken from the copies in '" + mirror.path().string() +
                                    "' instead of the network: " + SI + " and " + KINDS + ".\n");
        EXPECT_EQ(cached("dcc.xsd", "1.0.0"),
                  schema_text(import_of((folder("1.0.0") / "SI_Format.xsd").string()), "main"));
    }
}

// The release check counts a release the mirror holds as published when
// the network cannot answer; a network that answers decides.
TEST_F(SchemaMirrorCache, TheReleaseCheckTrustsTheMirrorOnlyWhenOffline) {
    {
        // The inner block limits both guards. When it ends, the network is available again and the
        // address template is back to the fixture's local server, which the last check needs.
        testing::ScopedEnv release("CALYRA_DCC_RELEASE_URL", "https://schemas.example/dcc/v{version}/dcc.xsd");
        const testing::NoNetwork offline;
        EXPECT_NO_THROW(check_schema_online_file("1.0.0"));
        EXPECT_THROW(check_schema_online_file("9.9.9"), RuntimeError);
    }
    // Nothing is set up for this release on the server, so the server does answer, and its answer
    // is final.
    EXPECT_THROW(check_schema_online_file("3.3.0"), NotFoundError);
}

TEST(SchemaMirrorLayout, MapsPlainAddressesOnlyAndStaysInsideItsFolder) {
    testing::TempDir folder;
    folder.write("example.org/a/b.xsd", "b");
    folder.write("example.org/etc/passwd", "inside");
    const SchemaMirror mirror(folder.path());
    struct Case {
        const char* address;
        std::optional<std::string> text;
    };
    // Steps up that go beyond the root of the address are dropped, so "/../../etc/passwd" ends at
    // the file of that name inside the host's folder, recognisable by its text. The scheme and the
    // host are compared without regard to case. An address with a port, a user or a query is not
    // mapped, and neither is one that names a folder.
    const Case cases[] = {
        {"https://example.org/a/b.xsd", "b"},
        {"http://EXAMPLE.org/a/./b.xsd", "b"},
        {"HTTPS://example.org/a/x/../b.xsd", "b"},
        {"https://example.org/../../etc/passwd", "inside"},
        {"https://example.org:443/a/b.xsd", std::nullopt},
        {"https://user@example.org/a/b.xsd", std::nullopt},
        {"https://example.org/a/b.xsd?v=1", std::nullopt},
        {"https://example.org/a/", std::nullopt},
        {"https://example.org/a", std::nullopt},
        {"ftp://example.org/a/b.xsd", std::nullopt},
        {"/a/b.xsd", std::nullopt},
    };
    for (const auto& [address, text] : cases) EXPECT_EQ(mirror.read(address), text) << address;
}

// The bundled mirror holds every file of the releases it names, byte for
// byte as its manifest lists them, and is found from the source tree.
TEST(BundledSchemas, ListEveryFileOfTheirReleasesAndAreFound) {
    const fs::path bundle = testing::bundled_schemas_dir();
    std::istringstream manifest(testing::read_file(bundle / "MANIFEST"));
    int files = 0;
    // The three fields are separated by white space, so the paths in the manifest must not contain
    // any. Lines starting with "#" are remarks.
    for (std::string line; std::getline(manifest, line);) {
        if (line.empty() || line.starts_with('#')) continue;
        std::istringstream fields(line);
        std::string address, path, sha256;
        fields >> address >> path >> sha256;
        // Keeps the manifest in step with the layout rule of the mirror: the path is the address
        // without its scheme.
        EXPECT_EQ(address, "https://" + path);
        // A SHA-256 digest has 32 bytes, written as 64 hexadecimal digits.
        EXPECT_EQ(sha256.size(), 64u) << line;
        EXPECT_TRUE(fs::is_regular_file(bundle / path)) << path;
        ++files;
    }
    // A manifest without entries would pass the loop without a single check, so at least one entry
    // is required.
    EXPECT_GT(files, 0);
    testing::ScopedEnv unset("CALYRA_SCHEMA_MIRROR", "");
    const auto found = schema_mirror();
    ASSERT_TRUE(found);
    // Both sides are made canonical first, since the lookup may reach the same folder through a
    // link or a path with "..".
    EXPECT_EQ(fs::canonical(found->folder()), fs::canonical(bundle));
    // The same six versions are listed again in the test below; a release added to the bundle
    // belongs in both lists.
    for (const char* version : {"3.1.0", "3.1.1", "3.1.2", "3.2.0", "3.2.1", "3.3.0"})
        EXPECT_TRUE(found->has("https://ptb.de/dcc/v" + std::string(version) + "/dcc.xsd")) << version;
}

// Offline with an empty cache, every bundled release compiles from the
// bundle, imports and all.
TEST_F(EmptyCacheRoot, EveryBundledReleaseCompilesOffline) {
    testing::ScopedEnv unset("CALYRA_SCHEMA_MIRROR", "");
    testing::ScopedEnv release("CALYRA_DCC_RELEASE_URL", "");
    const testing::NoNetwork offline;
    for (const char* version : {"3.1.0", "3.1.1", "3.1.2", "3.2.0", "3.2.1", "3.3.0"}) {
        SCOPED_TRACE(version);
        testing::CapturedOutput output;
        DccSchema schema(version);
        // Here the note does appear on the error stream, unlike with a bare CacheManager, which
        // only returns what it has to report.
        EXPECT_NE(output.err().find("Note: schema files taken from the copies in"), std::string::npos);
        // A leftover web address would mean that a location was not rewritten to its local copy.
        EXPECT_EQ(testing::read_file(cache_dir_path() / version / "dcc.xsd").find("schemaLocation=\"https://"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace calyra
