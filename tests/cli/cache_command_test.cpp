// dcc-cache, run as the one-shot executable against a loopback server, with
// its cache root in a temporary XDG_CACHE_HOME.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "common/run_program.h"
#include "common/schema_server.h"
#include "common/temp_dir.h"

namespace calyra {
namespace {

namespace fs = std::filesystem;

const std::string VERSION_MESSAGE = "The provided version does not match the structure 'X.Y.Z' or 'X.Y.Z-modifier'.";

std::string import_of(const std::string& location) {
    return "  <xs:import namespace=\"urn:x\" schemaLocation=\"" + location + "\"/>\n";
}

class CacheCommand : public ::testing::Test {
protected:
    void SetUp() override {
        server.serve("/portal", "<html>portal</html>");
        server.redirect("/dcc/v9.9.9/dcc.xsd", "/portal");
        serve_release("3.3.0");
    }

    void serve_release(const std::string& version) {
        server.serve("/dcc/v" + version + "/dcc.xsd",
                     "<xs:schema id=\"" + version + "\">\n" + import_of(server.url("/si/SI_Format.xsd")) +
                         "</xs:schema>\n");
        server.serve("/si/SI_Format.xsd", "<xs:schema id=\"si\"/>\n");
    }

    testing::ProgramResult run(const std::vector<std::string>& args) const {
        return testing::run_program(testing::built_program("dcc-cache"), args, "", {},
                                    {"XDG_CACHE_HOME=" + home.path().string(),
                                     "CALYRA_DCC_RELEASE_URL=" + server.url("/dcc/v{version}/dcc.xsd"),
                                     "CALYRA_DCC_PORTAL_URL=" + server.url("/portal")});
    }

    fs::path root() const { return home / "Calyra"; }
    fs::path folder(const std::string& version) const { return root() / version; }

    // A cached release laid out directly on disk.
    void lay_out(const std::string& version, const std::vector<std::string>& names) const {
        fs::create_directories(folder(version));
        for (const auto& name : names) std::ofstream(folder(version) / name) << "<xs:schema/>";
    }

    std::string added_line(const std::string& version, const std::string& name) const {
        return "[Cache Added]: " + (folder(version) / name).string() + "\n";
    }

    // What purge prints for one release folder, in the order the file system lists it.
    std::string removal_of(const std::string& version) const {
        std::string text = "Removing cache from DCC version " + version + "\n" + std::string(42, '-') + "\n";
        for (const auto& entry : fs::directory_iterator(folder(version)))
            text += "[Cache Removed]: " + entry.path().string() + "\n";
        return text + "[Cache Removed]: " + folder(version).string() + "\n\n";
    }

    testing::TempDir home;
    testing::SchemaServer server;
};

struct Failure {
    std::vector<std::string> args;
    std::vector<std::string> cached_releases;  // laid out before the run (an empty name: an empty folder 3.3.0)
    std::string message;
};

void PrintTo(const Failure& f, std::ostream* os) {
    for (const auto& word : f.args) *os << '[' << word << ']';
}

class CacheCommandFails : public CacheCommand, public ::testing::WithParamInterface<Failure> {};

TEST_P(CacheCommandFails, WithItsMessageAndStatusOne) {
    const Failure& test = GetParam();
    for (const auto& release : test.cached_releases)
        release.empty() ? lay_out("3.3.0", {}) : lay_out(release, {"dcc.xsd"});
    const auto result = run(test.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, test.message + "\n");
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Messages, CacheCommandFails,
    ::testing::Values(
        Failure{{}, {}, "No action was specified. Write `dcc-cache -h` to see the help."},
        Failure{{"3.3.0"}, {}, "No action was specified. Write `dcc-cache -h` to see the help."},
        Failure{{"3.3.0", "-a", "-U"}, {}, "Multiple actions were specified, but only one action at a time can be invoked."},
        Failure{{"-s", "-c"}, {}, "Multiple actions were specified, but only one action at a time can be invoked."},
        Failure{{"-sc"}, {}, "Multiple actions were specified, but only one action at a time can be invoked."},
        Failure{{"-a"}, {}, "The version must be specified for 'add' and 'update' actions."},
        Failure{{"-U", "--uri", "x.xsd"}, {}, "The version must be specified for 'add' and 'update' actions."},
        Failure{{"V3.3.0", "-a"}, {"3.3.0"}, "Version 3.3.0 was already cached."},
        Failure{{"3.3.0", "-U"}, {}, "Version 3.3.0 is not cached and cannot be updated."},
        Failure{{"3.3.0", "-U"}, {""}, "Version 3.3.0 is not cached and cannot be updated."},
        Failure{{"9.9.9", "-s"}, {}, "DCC version 9.9.9 was not found within the cached files."},
        Failure{{"vv9.9.9", "-c"}, {"3.3.0"}, "DCC version 9.9.9 was not found within the cached files."},
        Failure{{"3.3", "-a", "--uri="}, {}, VERSION_MESSAGE},
        Failure{{"3.3", "-U", "--uri", "x.xsd"}, {"3.3"}, VERSION_MESSAGE},
        Failure{{"3.3", "-c"}, {"3.3"}, VERSION_MESSAGE}));

// Unpublished releases fail the release check before anything else about
// them is looked at; the message names the release URL.
TEST_F(CacheCommand, AddOrUpdateOfAnUnpublishedReleaseFailsTheReleaseCheck) {
    lay_out("8.8.8", {"dcc.xsd"});
    for (const auto& [args, version] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"9.9.9", "-a"}, "9.9.9"},     // redirected to the portal page
             {{"V9.9.9", "-U"}, "9.9.9"},    // neither published nor cached
             {{"8.8.8", "-U"}, "8.8.8"},     // cached, but answers 404
             {{"3.3", "-a"}, "3.3"}}) {      // no version at all: the check comes first
        const auto result = run(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "Release '" + version +
                                  "' was not found. Please, make sure that the XSD is published at '" +
                                  server.url("/dcc/v" + version + "/dcc.xsd") + "'.\n");
    }
}

TEST_F(CacheCommand, UsageErrorsExitWithTwo) {
    for (const auto& [args, error] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"-u"}, "unrecognized arguments: -u"},
             {{"3.3.0", "3.4.0", "-s"}, "unrecognized arguments: 3.4.0"},
             {{"-s", "--uri"}, "argument --uri: expected one argument"},
             {{"--show=yes"}, "argument -s/--show: ignored explicit argument 'yes'"}}) {
        const auto result = run(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "usage: dcc-cache [-h] [--uri URI] [-s] [-c] [-a] [-U] [version]\ndcc-cache: error: " +
                                  error + "\n");
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(CacheCommand, HelpNamesTheReleaseUrlTemplateInForce) {
    const auto result = run({"-h"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.substr(0, 65), "usage: dcc-cache [-h] [--uri URI] [-s] [-c] [-a] [-U] [version]\n\n");
    std::string joined;  // the help texts with their wrapping undone
    for (char c : result.out)
        if (!std::isspace(static_cast<unsigned char>(c)) || (!joined.empty() && joined.back() != ' '))
            joined += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    EXPECT_NE(joined.find("this link is set to '" + server.url("/dcc/v{version}/dcc.xsd") + "'."), std::string::npos)
        << result.out;
}

TEST_F(CacheCommand, AddFetchesTheReleaseOfTheNormalisedVersionImportsFirst) {
    for (const std::string version_word : {"V3.3.0", "vv3.4.0-RC.2"}) {
        const std::string version = version_word == "V3.3.0" ? "3.3.0" : "3.4.0-rc.2";
        serve_release(version);
        const auto result = run({version_word, "-a"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, added_line(version, "SI_Format.xsd") + added_line(version, "dcc.xsd"));
        EXPECT_EQ(testing::read_file(folder(version) / "dcc.xsd"),
                  "<xs:schema id=\"" + version + "\">\n" + import_of((folder(version) / "SI_Format.xsd").string()) +
                      "</xs:schema>\n");
    }
}

TEST_F(CacheCommand, AddFillsAnEmptyReleaseFolder) {
    lay_out("3.3.0", {});
    const auto result = run({"3.3.0", "--add"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, added_line("3.3.0", "SI_Format.xsd") + added_line("3.3.0", "dcc.xsd"));
}

TEST_F(CacheCommand, UpdateRefetchesEveryFileAndKeepsFilesNoLongerImported) {
    ASSERT_EQ(run({"3.3.0", "-a"}).status, 0);
    server.serve("/dcc/v3.3.0/dcc.xsd", "<xs:schema id=\"new\">\n" + import_of(server.url("/other/extra.xsd")) +
                                            "</xs:schema>\n");
    server.serve("/other/extra.xsd", "<xs:schema id=\"extra\"/>\n");
    const auto result = run({"3.3.0", "-U"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, added_line("3.3.0", "extra.xsd") + added_line("3.3.0", "dcc.xsd"));
    EXPECT_TRUE(fs::exists(folder("3.3.0") / "SI_Format.xsd"));
}

TEST_F(CacheCommand, AnUriSkipsTheReleaseCheckAndNamesTheCachedFile) {
    testing::TempDir sources;
    const fs::path local = sources.write("my-schema.xsd", "<xs:schema id=\"local\"/>\n");
    auto result = run({"3.5.0", "-a", "--uri", local.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, added_line("3.5.0", "my-schema.xsd"));

    server.serve("/elsewhere/dcc.xsd", "<xs:schema id=\"elsewhere\"/>\n");
    result = run({"9.9.9", "-a", "--ur=" + server.url("/elsewhere/dcc.xsd")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(testing::read_file(folder("9.9.9") / "dcc.xsd"), "<xs:schema id=\"elsewhere\"/>\n");
}

TEST_F(CacheCommand, AnEmptyUriSkipsTheCheckAndFetchesTheReleaseUrl) {
    const auto result = run({"3.3.0", "-a", "--uri="});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, added_line("3.3.0", "SI_Format.xsd") + added_line("3.3.0", "dcc.xsd"));
}

TEST_F(CacheCommand, AFailedFetchReportsTheAddressAndStatus) {
    server.answer_status("/si/SI_Format.xsd", 503);
    const auto result = run({"3.3.0", "-a"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Failed to fetch '" + server.url("/si/SI_Format.xsd") +
                              "': the server answered with status 503.\n");
    EXPECT_FALSE(fs::exists(folder("3.3.0") / "dcc.xsd"));
}

TEST_F(CacheCommand, ShowListsTheRootOrOneRelease) {
    auto result = run({"-s"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");

    lay_out("3.3.0", {"dcc.xsd", ".hidden"});
    lay_out("3.4.0", {});
    for (const auto& args : std::vector<std::vector<std::string>>{{"--show"}, {"V3.3.0", "-s", "--uri", "ignored"}}) {
        const fs::path listed = args.size() == 1 ? root() : folder("3.3.0");
        std::string expected;
        for (const auto& entry : fs::directory_iterator(listed)) expected += entry.path().string() + "\n";
        result = run(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, expected);
    }
}

TEST_F(CacheCommand, CleanRemovesOneReleaseOrAll) {
    lay_out("3.3.0", {"dcc.xsd", "SI_Format.xsd"});
    lay_out("3.4.0", {"dcc.xsd"});
    std::string expected = removal_of("3.4.0");
    auto result = run({"v3.4.0", "-c"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, expected);
    EXPECT_FALSE(fs::exists(folder("3.4.0")));

    lay_out("3.4.0", {"dcc.xsd"});
    expected.clear();
    for (const auto& entry : fs::directory_iterator(root())) expected += removal_of(entry.path().filename().string());
    result = run({"--clean"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, expected);
    EXPECT_TRUE(fs::is_empty(root()));
}

// Releases listed before an entry that is no release are removed, those
// after it stay.
TEST_F(CacheCommand, CleanStopsAtAnEntryThatIsNoRelease) {
    lay_out("3.3.0", {"dcc.xsd"});
    lay_out("3.4.0", {"dcc.xsd"});
    lay_out("3.5.0", {"dcc.xsd"});
    fs::create_directory(root() / "not-a-release");
    std::vector<std::string> listed;
    for (const auto& entry : fs::directory_iterator(root())) listed.push_back(entry.path().filename().string());
    const auto stop = std::find(listed.begin(), listed.end(), "not-a-release");
    std::string expected;
    for (auto it = listed.begin(); it != stop; ++it) expected += removal_of(*it);

    const auto result = run({"-c"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, VERSION_MESSAGE + "\n");
    for (auto it = listed.begin(); it != listed.end(); ++it) EXPECT_EQ(fs::exists(root() / *it), it >= stop) << *it;
}

// Release 3.1.2 as published: dcc.xsd imports the D-SI schema from its
// https address. The loopback server stands in for the publisher as a
// mirror would, answering with the import pointed at itself.
TEST_F(CacheCommand, CachesTheCorpusRelease) {
    const fs::path corpus = testing::corpus_dir();
    if (corpus.empty()) GTEST_SKIP() << "CALYRA_CORPUS is not set";
    const std::string published_si = "https://ptb.de/si/v2.1.0/SI_Format.xsd";
    const std::string mirrored_si = server.url("/si/v2.1.0/SI_Format.xsd");
    const std::string published_dcc = testing::read_file(corpus / "schemas/dcc/3.1.2/dcc.xsd");
    const std::string si = testing::read_file(corpus / "schemas/si/2.1.0/SI_Format.xsd");
    ASSERT_NE(published_dcc.find(published_si), std::string::npos);
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
            text.replace(pos, from.size(), to);
        return text;
    };
    server.serve("/dcc/v3.1.2/dcc.xsd", replaced(published_dcc, published_si, mirrored_si));
    server.serve("/si/v2.1.0/SI_Format.xsd", si);

    const auto result = run({"V3.1.2", "-a"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, added_line("3.1.2", "SI_Format.xsd") + added_line("3.1.2", "dcc.xsd"));
    EXPECT_EQ(testing::read_file(folder("3.1.2") / "SI_Format.xsd"), si);
    EXPECT_EQ(testing::read_file(folder("3.1.2") / "dcc.xsd"),
              replaced(published_dcc, published_si, (folder("3.1.2") / "SI_Format.xsd").string()));
}

}  // namespace
}  // namespace calyra
