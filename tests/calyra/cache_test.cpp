#include "calyra/cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "common/captured_output.h"
#include "common/schema_server.h"
#include "common/temp_dir.h"
#include "support/errors.h"

namespace calyra {
namespace {

namespace fs = std::filesystem;

// The cache root is fixed once per process: point it into a temporary
// folder before any test of this suite runs.
class TemporaryCacheRoot : public ::testing::Environment {
public:
    void SetUp() override {
        folder_ = std::make_unique<testing::TempDir>();
        setenv("XDG_CACHE_HOME", folder_->path().c_str(), 1);
        cache_dir_path();
    }
    void TearDown() override { folder_.reset(); }

private:
    std::unique_ptr<testing::TempDir> folder_;
};
[[maybe_unused]] ::testing::Environment* const cache_root_environment =
    ::testing::AddGlobalTestEnvironment(new TemporaryCacheRoot);

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

std::string import_of(const std::string& location) {
    return "  <xs:import namespace=\"urn:x\" schemaLocation=\"" + location + "\"/>\n";
}

// Every test starts with an empty cache root.
class EmptyCacheRoot : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& entry : fs::directory_iterator(cache_dir_path())) fs::remove_all(entry.path());
    }
};

class SchemaCache : public EmptyCacheRoot {
protected:
    void SetUp() override {
        EmptyCacheRoot::SetUp();
        server.serve("/portal", "<html>portal</html>");
    }

    fs::path folder(const std::string& version = "3.3.0") const { return cache_dir_path() / version; }
    std::string cached(const std::string& name, const std::string& version = "3.3.0") const {
        return testing::read_file(folder(version) / name);
    }
    std::string added_line(const std::string& name) const {
        return "[Cache Added]: " + (folder() / name).string() + "\n";
    }

    // A release whose main file imports SI_Format.xsd (which imports
    // base.xsd) and extra.xsd, names SI_Format.xsd once more in a comment,
    // and has an xsd:-prefixed import that is not followed.
    std::string main_text() const {
        return "<xs:schema>\n"
               "  <xs:import\n"
               "      namespace=\"urn:si\"\n"
               "      schemaLocation=\"" + si_url() + "\"/>\n" +
               import_of(extra_url()) +
               "  <xsd:import namespace=\"urn:y\" schemaLocation=\"" + server.url("/skipped/ignored.xsd") + "\"/>\n"
               "  <!-- the units come from " + si_url() + " -->\n"
               "</xs:schema>\n";
    }
    std::string si_text() const { return "<xs:schema>\n" + import_of(base_url()) + "</xs:schema>\n"; }
    std::string si_url() const { return server.url("/si/SI_Format.xsd"); }
    std::string base_url() const { return server.url("/common/base.xsd"); }
    std::string extra_url() const { return server.url("/other/extra.xsd"); }
    std::string release_url() const { return server.url("/dcc/v3.3.0/dcc.xsd"); }

    void serve_release() {
        server.serve("/dcc/v3.3.0/dcc.xsd", main_text());
        server.serve("/si/SI_Format.xsd", si_text());
        server.serve("/common/base.xsd", "<xs:schema id=\"base\"/>\n");
        server.serve("/other/extra.xsd", "<xs:schema id=\"extra\"/>\n");
    }

    testing::SchemaServer server;
    testing::ScopedEnv release_template{"CALYRA_DCC_RELEASE_URL", server.url("/dcc/v{version}/dcc.xsd")};
    testing::ScopedEnv portal{"CALYRA_DCC_PORTAL_URL", server.url("/portal")};
};

TEST_F(SchemaCache, CachesImportsFirstAndRewritesEveryOccurrenceOfTheirLocations) {
    serve_release();
    testing::CapturedOutput output;
    const fs::path main = CacheManager("3.3.0").cache_xsd_file(release_url(), false, true);

    EXPECT_EQ(main, folder() / "dcc.xsd");
    EXPECT_EQ(output.out(), added_line("base.xsd") + added_line("SI_Format.xsd") + added_line("extra.xsd") +
                                added_line("dcc.xsd"));
    EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"SI_Format.xsd", "base.xsd", "dcc.xsd", "extra.xsd"}));
    std::string expected_main = replaced(main_text(), si_url(), (folder() / "SI_Format.xsd").string());
    expected_main = replaced(expected_main, extra_url(), (folder() / "extra.xsd").string());
    EXPECT_EQ(cached("dcc.xsd"), expected_main);
    EXPECT_EQ(cached("SI_Format.xsd"), replaced(si_text(), base_url(), (folder() / "base.xsd").string()));
    EXPECT_EQ(cached("base.xsd"), "<xs:schema id=\"base\"/>\n");
}

TEST_F(SchemaCache, SilentByDefault) {
    serve_release();
    testing::CapturedOutput output;
    CacheManager("3.3.0").cache_xsd_file(release_url());
    EXPECT_EQ(output.out(), "");
    EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"SI_Format.xsd", "base.xsd", "dcc.xsd", "extra.xsd"}));
}

TEST_F(SchemaCache, ACachedFileIsServedWithoutAnyRequest) {
    serve_release();
    CacheManager manager("3.3.0");
    const std::string first_text = testing::read_file(manager.cache_xsd_file(release_url()));
    for (const char* path : {"/dcc/v3.3.0/dcc.xsd", "/si/SI_Format.xsd", "/common/base.xsd", "/other/extra.xsd"})
        server.remove(path);  // any request would now fail with 404

    testing::CapturedOutput output;
    EXPECT_EQ(manager.cache_xsd_file(release_url(), false, true), folder() / "dcc.xsd");
    EXPECT_EQ(output.out(), "");
    EXPECT_EQ(cached("dcc.xsd"), first_text);
}

TEST_F(SchemaCache, UpdateRefetchesEveryFileReachedAndKeepsTheOthers) {
    serve_release();
    CacheManager manager("3.3.0");
    manager.cache_xsd_file(release_url());
    server.serve("/si/SI_Format.xsd", "<xs:schema id=\"si without imports\"/>\n");
    server.serve("/other/extra.xsd", "<xs:schema id=\"extra, second edition\"/>\n");

    testing::CapturedOutput output;
    manager.cache_xsd_file(release_url(), true, true);
    EXPECT_EQ(output.out(), added_line("SI_Format.xsd") + added_line("extra.xsd") + added_line("dcc.xsd"));
    EXPECT_EQ(cached("SI_Format.xsd"), "<xs:schema id=\"si without imports\"/>\n");
    EXPECT_EQ(cached("extra.xsd"), "<xs:schema id=\"extra, second edition\"/>\n");
    EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"SI_Format.xsd", "base.xsd", "dcc.xsd", "extra.xsd"}));
}

TEST_F(SchemaCache, ALocationNamedTwiceIsCachedOnceAndFetchedTwiceOnUpdate) {
    server.serve("/main/dcc.xsd", "<xs:schema>\n" + import_of(extra_url()) + import_of(extra_url()) + "</xs:schema>\n");
    server.serve("/other/extra.xsd", "<xs:schema/>\n");
    CacheManager manager("3.3.0");
    for (bool update : {false, true}) {
        testing::CapturedOutput output;
        manager.cache_xsd_file(server.url("/main/dcc.xsd"), update, true);
        const std::string extra_line = added_line("extra.xsd");
        EXPECT_EQ(output.out(), (update ? extra_line + extra_line : extra_line) + added_line("dcc.xsd"));
    }
    const std::string local = (folder() / "extra.xsd").string();
    EXPECT_EQ(cached("dcc.xsd"), "<xs:schema>\n" + import_of(local) + import_of(local) + "</xs:schema>\n");
}

TEST_F(SchemaCache, AnImportCycleEndsWithEachFilePointingAtTheOther) {
    server.serve("/cycle/a.xsd", "<xs:schema id=\"a\">\n" + import_of(server.url("/cycle/b.xsd")) + "</xs:schema>\n");
    server.serve("/cycle/b.xsd", "<xs:schema id=\"b\">\n" + import_of(server.url("/cycle/a.xsd")) + "</xs:schema>\n");
    CacheManager manager("3.3.0");
    for (bool update : {false, true}) {
        testing::CapturedOutput output;
        EXPECT_EQ(manager.cache_xsd_file(server.url("/cycle/a.xsd"), update, true), folder() / "a.xsd");
        EXPECT_EQ(output.out(), added_line("b.xsd") + added_line("a.xsd"));
        EXPECT_EQ(cached("a.xsd"), "<xs:schema id=\"a\">\n" + import_of((folder() / "b.xsd").string()) + "</xs:schema>\n");
        EXPECT_EQ(cached("b.xsd"), "<xs:schema id=\"b\">\n" + import_of((folder() / "a.xsd").string()) + "</xs:schema>\n");
    }
}

TEST_F(SchemaCache, AFileImportingItselfIsWrittenOnce) {
    const std::string self = server.url("/self/dcc.xsd");
    server.serve("/self/dcc.xsd", "<xs:schema>\n" + import_of(self) + "</xs:schema>\n");
    testing::CapturedOutput output;
    CacheManager("3.3.0").cache_xsd_file(self, false, true);
    EXPECT_EQ(output.out(), added_line("dcc.xsd"));
    EXPECT_EQ(cached("dcc.xsd"), "<xs:schema>\n" + import_of((folder() / "dcc.xsd").string()) + "</xs:schema>\n");
}

// An error page must never be cached as a schema: the failing import and
// its importer stay unwritten, what was cached before it stays.
TEST_F(SchemaCache, AFailedFetchWritesNothingForItOrItsImporters) {
    struct Case {
        std::string setup;
        std::string reason;
    };
    const std::string bad_url = server.url("/bad/missing.xsd");
    for (const Case& test : {Case{"404", "the server answered with status 404."},
                             Case{"500", "the server answered with status 500."},
                             Case{"portal", "it leads to the publisher's portal page '" + server.url("/portal") +
                                                "' instead of a schema."}}) {
        SCOPED_TRACE(test.setup);
        fs::remove_all(folder());
        if (test.setup == "portal")
            server.redirect("/bad/missing.xsd", "/portal");
        else
            server.answer_status("/bad/missing.xsd", std::stoi(test.setup));
        server.serve("/main/dcc.xsd", "<xs:schema>\n" + import_of(extra_url()) + import_of(bad_url) + "</xs:schema>\n");
        server.serve("/other/extra.xsd", "<xs:schema/>\n");

        testing::CapturedOutput output;
        try {
            CacheManager("3.3.0").cache_xsd_file(server.url("/main/dcc.xsd"), false, true);
            ADD_FAILURE() << "expected a failure";
        } catch (const RuntimeError& error) {
            EXPECT_EQ(std::string(error.what()), "Failed to fetch '" + bad_url + "': " + test.reason);
        }
        EXPECT_EQ(output.out(), added_line("extra.xsd"));
        EXPECT_EQ(names_in(folder()), std::vector<std::string>{"extra.xsd"});
    }
}

TEST_F(SchemaCache, RefusesLocationsThatNameNoFileOrReachLocalFilesFromTheNetwork) {
    struct Case {
        std::string location;
        std::string message;
    };
    const std::string not_a_file = "': its last path component is not a file name.";
    const std::string local = "' is a local path inside a schema fetched from the network; it is not read.";
    for (const Case& test : {Case{"", "Cannot cache '" + not_a_file},
                             Case{server.url("/folder/"), "Cannot cache '" + server.url("/folder/") + not_a_file},
                             Case{server.url("/folder/.."), "Cannot cache '" + server.url("/folder/..") + not_a_file},
                             Case{".", "Cannot cache '." + not_a_file},
                             Case{"/etc/passwd", "The import location '/etc/passwd" + local},
                             Case{"SI_Format.xsd", "The import location 'SI_Format.xsd" + local}}) {
        SCOPED_TRACE(test.location);
        fs::remove_all(folder());
        server.serve("/main/dcc.xsd", "<xs:schema>\n" + import_of(test.location) + "</xs:schema>\n");
        try {
            CacheManager("3.3.0").cache_xsd_file(server.url("/main/dcc.xsd"));
            ADD_FAILURE() << "expected a failure";
        } catch (const ValueError& error) {
            EXPECT_EQ(std::string(error.what()), test.message);
        }
        EXPECT_EQ(names_in(folder()), std::vector<std::string>{});
    }
}

TEST_F(SchemaCache, LocalFilesMayImportLocalFilesAndWebAddresses) {
    testing::TempDir sources;
    const fs::path part = sources.write("parts/part.xsd", "<xs:schema id=\"part\"/>\n");
    server.serve("/other/extra.xsd", "<xs:schema id=\"extra\"/>\n");
    const std::string main_text = "<xs:schema>\n" + import_of(part.string()) + import_of(extra_url()) + "</xs:schema>\n";
    const fs::path main = sources.write("dcc.xsd", main_text);

    testing::CapturedOutput output;
    EXPECT_EQ(CacheManager("3.3.0").cache_xsd_file(main.string(), false, true), folder() / "dcc.xsd");
    EXPECT_EQ(output.out(), added_line("part.xsd") + added_line("extra.xsd") + added_line("dcc.xsd"));
    EXPECT_EQ(cached("dcc.xsd"), "<xs:schema>\n" + import_of((folder() / "part.xsd").string()) +
                                     import_of((folder() / "extra.xsd").string()) + "</xs:schema>\n");
    EXPECT_EQ(cached("part.xsd"), "<xs:schema id=\"part\"/>\n");
}

TEST_F(SchemaCache, AnUnreadableLocalFileFailsNamingIt) {
    testing::TempDir sources;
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
    server.serve("/dcc/v3.3.0/dcc.xsd", "<xs:schema/>");
    server.redirect("/dcc/v3.4.0-rc.2/dcc.xsd", "/moved/dcc.xsd");
    server.serve("/moved/dcc.xsd", "<xs:schema/>");
    server.redirect("/dcc/v9.9.9/dcc.xsd", "/portal");
    server.answer_status("/dcc/v8.8.8/dcc.xsd", 500);

    EXPECT_NO_THROW(check_schema_online_file("3.3.0"));
    EXPECT_NO_THROW(check_schema_online_file("3.4.0-rc.2"));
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
    EXPECT_EQ(get_cache_folder_path("9.9.9", true), cache_dir_path() / "9.9.9");
    EXPECT_FALSE(fs::exists(cache_dir_path() / "9.9.9"));
    fs::create_directory(cache_dir_path() / "3.3.0");
    EXPECT_EQ(get_cache_folder_path("3.3.0"), cache_dir_path() / "3.3.0");
}

TEST_F(EmptyCacheRoot, HandlesAcceptTextsThatStartWithAVersion) {
    for (const char* version : {"3.3.0", "3.4.0-rc.2", "10.20.30", "3.3.0anything"}) {
        CacheManager manager(version);
        EXPECT_EQ(manager.version(), version);
        EXPECT_FALSE(fs::exists(cache_dir_path() / version)) << "a handle creates nothing";
    }
}

TEST_F(EmptyCacheRoot, HandlesRefuseOtherTextsAndPathSeparators) {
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
        testing::CapturedOutput output;
        CacheManager("3.3.0").purge(true, verbose);
        EXPECT_EQ(output.out(), "No cache found\n");
    }
}

TEST_F(SchemaCache, PurgeRemovesEveryFileAndReportsIt) {
    for (bool remove_folder : {false, true}) {
        fs::create_directories(folder());
        for (const char* name : {"dcc.xsd", ".hidden"}) std::ofstream(folder() / name) << "x";
        std::string expected = "Removing cache from DCC version 3.3.0\n" + std::string(42, '-') + "\n";
        for (const auto& entry : fs::directory_iterator(folder()))
            expected += "[Cache Removed]: " + entry.path().string() + "\n";
        if (remove_folder) expected += "[Cache Removed]: " + folder().string() + "\n";

        testing::CapturedOutput output;
        CacheManager("3.3.0").purge(remove_folder);
        EXPECT_EQ(output.out(), expected);
        EXPECT_EQ(fs::exists(folder()), !remove_folder);
        if (!remove_folder) {
            EXPECT_EQ(names_in(folder()), std::vector<std::string>{});
        }
    }
}

TEST_F(SchemaCache, SilentPurgeRemovesQuietly) {
    fs::create_directories(folder());
    std::ofstream(folder() / "dcc.xsd") << "x";
    testing::CapturedOutput output;
    CacheManager("3.3.0").purge(true, false);
    EXPECT_EQ(output.out(), "");
    EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(SchemaCache, PurgeRefusesToDeleteAFolderInsideTheVersionFolder) {
    fs::create_directories(folder() / "nested");
    testing::CapturedOutput output;
    try {
        CacheManager("3.3.0").purge(true, false);
        ADD_FAILURE() << "expected a failure";
    } catch (const fs::filesystem_error& error) {
        EXPECT_NE(std::string(error.what()).find((folder() / "nested").string()), std::string::npos) << error.what();
    }
    EXPECT_TRUE(fs::is_directory(folder() / "nested"));
}

}  // namespace
}  // namespace calyra
