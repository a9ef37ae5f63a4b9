// dcc-cache, run as the one-shot executable against a loopback server, with
// its cache root in a temporary XDG_CACHE_HOME.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "common/corpus_release.h"
#include "common/offline.h"
#include "common/run_program.h"
#include "common/schema_server.h"
#include "common/temp_dir.h"
#include "common/text_edits.h"
#include "xml/element.h"
#include "xml/element_parser.h"

namespace calyra {
namespace {

namespace fs = std::filesystem;

// Kept without the line end, which the program adds; comparisons append it themselves.
const std::string VERSION_MESSAGE = "The provided version does not match the structure 'X.Y.Z' or 'X.Y.Z-modifier'.";

// The location goes in unescaped, and schemaLocation is the second attribute; the XML escaping
// test reads it back by that position.
std::string import_of(const std::string& location) {
    return "  <xs:import namespace=\"urn:x\" schemaLocation=\"" + location + "\"/>\n";
}

// A schema document with `body` inside its root; `id` tells documents apart.
std::string schema_text(const std::string& body, const std::string& id) {
    return "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" id=\"" + id + "\">\n" + body + "</xs:schema>\n";
}

// In a forked child: adds `env` to the environment and becomes `program`.
[[noreturn]] void exec_program(const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::string>& env) {
    // putenv stores the pointer it is given instead of copying the text, so the strings in `env`
    // must stay alive until execv has replaced the process. A later entry for the same name
    // replaces an earlier one.
    for (const auto& entry : env) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    // execv finds the end of the arguments by this null pointer; argv[0] is the program's own
    // path.
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit leaves without running the exit handlers or flushing
    // the stdio buffers inherited from the test process, and 127 is the status shells use for a
    // command that could not be started.
    _exit(127);
}

// Sorted because directory_iterator promises no order. The comparison is by byte, so capitals come
// first: SI_Format.xsd stands before dcc.xsd in the lists the tests expect. Subfolders and hidden
// entries are included, which lets the tests notice leftovers.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A program started in the background, its output going to files.
struct Started {
    // Belongs to finish, which must be called once for each started program to collect its exit
    // status.
    pid_t pid;
    fs::path out, err;
};

// Returns without waiting, so that several programs can overlap. `tag` names the two output files,
// so programs sharing a scratch folder need different tags or they would write over each other's
// output.
Started start(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
              const fs::path& scratch, const std::string& tag) {
    Started started{-1, scratch / (tag + ".out"), scratch / (tag + ".err")};
    started.pid = fork();
    if (started.pid == 0) {
        // The streams are reopened in the child, before exec, so the new program inherits them
        // while the test process keeps its own. Input from /dev/null ends at once, so a program
        // that reads it cannot block.
        if (!freopen("/dev/null", "rb", stdin) || !freopen(started.out.c_str(), "wb", stdout) ||
            !freopen(started.err.c_str(), "wb", stderr))
            _exit(127);
        exec_program(program, args, env);
    }
    return started;
}

// Blocks until the program ends and reads the files only after that, when the output is complete.
// A program ended by a signal has no exit status and is reported as -1, which matches none of the
// statuses the tests expect.
testing::ProgramResult finish(const Started& started) {
    int raw_status = 0;
    waitpid(started.pid, &raw_status, 0);
    return {WIFEXITED(raw_status) ? WEXITSTATUS(raw_status) : -1, testing::read_file(started.out),
            testing::read_file(started.err)};
}

// Runs a program with its standard error on a pseudo terminal 100 columns
// wide and its standard output in a file; the result's `err` is what the
// terminal showed.
testing::ProgramResult run_on_terminal(const std::string& program, const std::vector<std::string>& args,
                                       const std::vector<std::string>& env, const fs::path& scratch) {
    int terminal = -1, side = -1;
    // The size is handed to openpty, so it is in place before the program can ask for the width.
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 24;
    if (openpty(&terminal, &side, nullptr, nullptr, &size) != 0) return {};
    const fs::path out = scratch / "terminal.out";
    const pid_t child = fork();
    if (child == 0) {
        ::close(terminal);
        // Only standard error is tied to the terminal; a program that tests its standard output
        // for a terminal finds a plain file.
        if (!freopen("/dev/null", "rb", stdin) || !freopen(out.c_str(), "wb", stdout) || dup2(side, 2) < 0) _exit(127);
        exec_program(program, args, env);
    }
    ::close(side);
    // The parent has closed its copy of `side` by now. Were it still open, the terminal would keep
    // a writer after the child's exit and the read loop would never end.
    std::string shown;
    char buffer[4096];
    // Reads until the last writer is gone, which Linux reports on a pseudo terminal as an error,
    // not as end of file, so both 0 and a negative result end the loop. Reading has to come before
    // waitpid: a child that fills the terminal's buffer would otherwise block in its write while
    // the parent waits for it to exit.
    for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, got);
    ::close(terminal);
    int raw_status = 0;
    waitpid(child, &raw_status, 0);
    return {WIFEXITED(raw_status) ? WEXITSTATUS(raw_status) : -1, testing::read_file(out), shown};
}

// Runs dcc-cache as a separate process with its cache and release URL redirected by environment
// variables. GoogleTest builds a new fixture object for each test, so each starts with an empty
// home and a new server. Expected output is put together from the same folder paths the program
// should print.
class CacheCommand : public ::testing::Test {
protected:
    // Sets up the two kinds of release most tests need: 3.3.0, which is published, and 9.9.9,
    // whose address redirects to the portal page and therefore counts as unpublished.
    void SetUp() override {
        server.serve("/portal", "<html>portal</html>");
        server.redirect("/dcc/v9.9.9/dcc.xsd", "/portal");
        serve_release("3.3.0");
    }

    // The main schema has an address for each version, while the imported SI_Format.xsd sits at
    // one address for all of them. A test that makes that one address fail or answer slowly thus
    // affects the import but not the main schema.
    void serve_release(const std::string& version) {
        server.serve("/dcc/v" + version + "/dcc.xsd", main_text(version));
        server.serve("/si/SI_Format.xsd", schema_text("", "si"));
    }

    // `extra` comes last so that a test can name a variable a second time, as the tests with
    // another XDG_CACHE_HOME do, and have its own value take effect.
    std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> env = {"XDG_CACHE_HOME=" + home.path().string(),
                                        "CALYRA_DCC_RELEASE_URL=" + server.url("/dcc/v{version}/dcc.xsd"),
                                        "CALYRA_DCC_PORTAL_URL=" + server.url("/portal")};
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }

    // The version becomes the id of the root element, so a cached dcc.xsd shows which release it
    // was fetched for.
    std::string main_text(const std::string& version) const {
        return schema_text(import_of(server.url("/si/SI_Format.xsd")), version);
    }

    // Waits for the program to end. `program` is a parameter because validation shares the same
    // cache and is tested here with dcc-validate.
    testing::ProgramResult run(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {},
                               const std::string& program = "dcc-cache") const {
        return testing::run_program(testing::built_program(program), args, "", {}, environment(extra_env));
    }

    fs::path root() const { return home / "Calyra"; }
    fs::path folder(const std::string& version) const { return root() / version; }

    // A cached release laid out directly on disk.
    void lay_out(const std::string& version, const std::vector<std::string>& names) const {
        // With no names this still creates the folder. Such an empty release folder does not count
        // as cached: -U refuses it and -a fills it.
        fs::create_directories(folder(version));
        for (const auto& name : names) std::ofstream(folder(version) / name) << schema_text("", name);
    }

    // Paths are printed in full, one line for each file, so joining these lines also fixes the
    // order in which files are reported.
    std::string added_line(const std::string& version, const std::string& name) const {
        return "[Cache Added]: " + (folder(version) / name).string() + "\n";
    }

    // What purge prints for one release folder, in the order the file system lists it.
    std::string removal_of(const std::string& version) const {
        // Reads the folder as it is now, so it must be called before the run that deletes it. The
        // rule is 42 dashes whatever the length of the version, and a blank line closes each
        // release's block.
        std::string text = "Removing cache from DCC version " + version + "\n" + std::string(42, '-') + "\n";
        for (const auto& entry : fs::directory_iterator(folder(version)))
            text += "[Cache Removed]: " + entry.path().string() + "\n";
        return text + "[Cache Removed]: " + folder(version).string() + "\n\n";
    }

    testing::TempDir home;
    testing::SchemaServer server;
};

// One command line with the single error line it should give; `message` leaves out the line end.
struct Failure {
    std::vector<std::string> args;
    std::vector<std::string> cached_releases;  // laid out before the run (an empty name: an empty folder 3.3.0)
    std::string message;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to show a parameter;
// without it the struct would appear as raw bytes. The arguments 3.3.0 and -U print as
// [3.3.0][-U], and an empty command line prints nothing.
void PrintTo(const Failure& f, std::ostream* os) {
    for (const auto& word : f.args) *os << '[' << word << ']';
}

class CacheCommandFails : public CacheCommand, public ::testing::WithParamInterface<Failure> {};

TEST_P(CacheCommandFails, WithItsMessageAndStatusOne) {
    const Failure& test = GetParam();
    // An empty name cannot be a version, so it serves as the mark for a 3.3.0 folder without
    // files; other names get a folder holding dcc.xsd.
    for (const auto& release : test.cached_releases)
        release.empty() ? lay_out("3.3.0", {}) : lay_out(release, {"dcc.xsd"});
    const auto result = run(test.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, test.message + "\n");
    EXPECT_EQ(result.out, "");
}

// The rows with version 3.3 and -a or -U pass --uri because it skips the release check; without it
// they would stop there with the message about an unpublished release. Rows for 3.3.0 pass that
// check since SetUp publishes it, so they reach the test for a cached copy. Leading v or V letters
// are dropped before lookup: vv9.9.9 is reported as 9.9.9. In -sc the two short options are joined
// and still count as two actions.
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
    // Puts 8.8.8 into the cache but not on the server, to show that a cached copy does not spare
    // an update the release check.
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

// Errors in the command line itself exit with 2 and print the usage line first, unlike failed
// actions, which exit with 1 and print only their message. Option letters are case-sensitive, so
// -u is unknown although -U exists, and a flag such as --show accepts no value.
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
    // The usage line has 63 characters; with its line end and the blank line after it that makes
    // 65.
    EXPECT_EQ(result.out.substr(0, 65), "usage: dcc-cache [-h] [--uri URI] [-s] [-c] [-a] [-U] [version]\n\n");
    // Each run of white space becomes one space and leading white space is dropped, so a sentence
    // can be found wherever the help was wrapped: "is set", a line break, some indentation and
    // "to" become "is set to".
    std::string joined;  // the help texts with their wrapping undone
    for (char c : result.out)
        if (!std::isspace(static_cast<unsigned char>(c)) || (!joined.empty() && joined.back() != ' '))
            joined += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    EXPECT_NE(joined.find("this link is set to '" + server.url("/dcc/v{version}/dcc.xsd") + "'."), std::string::npos)
        << result.out;
}

// Normalising drops the leading v letters and lowers the case, so vv3.4.0-RC.2 becomes 3.4.0-rc.2.
// The server publishes only the normalised form, so success also shows which version went into the
// request. The imported file is reported before the main schema, whose schemaLocation then holds
// the absolute path of the cached import.
TEST_F(CacheCommand, AddFetchesTheReleaseOfTheNormalisedVersionImportsFirst) {
    for (const std::string version_word : {"V3.3.0", "vv3.4.0-RC.2"}) {
        const std::string version = version_word == "V3.3.0" ? "3.3.0" : "3.4.0-rc.2";
        serve_release(version);
        const auto result = run({version_word, "-a"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, added_line(version, "SI_Format.xsd") + added_line(version, "dcc.xsd"));
        EXPECT_EQ(testing::read_file(folder(version) / "dcc.xsd"),
                  schema_text(import_of((folder(version) / "SI_Format.xsd").string()), version));
    }
}

// The counterpart of the "already cached" failure: a folder without files must not block an add.
TEST_F(CacheCommand, AddFillsAnEmptyReleaseFolder) {
    lay_out("3.3.0", {});
    const auto result = run({"3.3.0", "--add"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, added_line("3.3.0", "SI_Format.xsd") + added_line("3.3.0", "dcc.xsd"));
}

TEST_F(CacheCommand, UpdateRefetchesEveryFileAndKeepsFilesNoLongerImported) {
    ASSERT_EQ(run({"3.3.0", "-a"}).status, 0);
    // The release now imports extra.xsd in place of SI_Format.xsd. The second run therefore
    // reports only the two files it fetched, while the SI_Format.xsd left by the first run stays
    // on disk unreported.
    server.serve("/dcc/v3.3.0/dcc.xsd", schema_text(import_of(server.url("/other/extra.xsd")), "new"));
    server.serve("/other/extra.xsd", schema_text("", "extra"));
    const auto result = run({"3.3.0", "-U"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, added_line("3.3.0", "extra.xsd") + added_line("3.3.0", "dcc.xsd"));
    EXPECT_TRUE(fs::exists(folder("3.3.0") / "SI_Format.xsd"));
}

// Release 3.5.0 is not on the server, so the add can succeed only without the release check. The
// cached file keeps the name of its source, here my-schema.xsd, and is not renamed to dcc.xsd.
TEST_F(CacheCommand, AnUriSkipsTheReleaseCheckAndNamesTheCachedFile) {
    testing::TempDir sources;
    const fs::path local = sources.write("my-schema.xsd", schema_text("", "local"));
    auto result = run({"3.5.0", "-a", "--uri", local.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, added_line("3.5.0", "my-schema.xsd"));

    // Version 9.9.9 fails the release check elsewhere in these tests, so its success here shows
    // that the check was skipped for a web address too. --ur is accepted as a shortened --uri.
    server.serve("/elsewhere/dcc.xsd", schema_text("", "elsewhere"));
    result = run({"9.9.9", "-a", "--ur=" + server.url("/elsewhere/dcc.xsd")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(testing::read_file(folder("9.9.9") / "dcc.xsd"), schema_text("", "elsewhere"));
}

// An empty value still counts as the option being given, so the check is skipped, but there is no
// address to fetch and the release URL is used instead. That the check is skipped shows in the
// failure table, where 3.3 with --uri= gets the version message.
TEST_F(CacheCommand, AnEmptyUriSkipsTheCheckAndFetchesTheReleaseUrl) {
    const auto result = run({"3.3.0", "-a", "--uri="});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, added_line("3.3.0", "SI_Format.xsd") + added_line("3.3.0", "dcc.xsd"));
}

// A release is added whole or not at all: a failure on any file leaves no
// folder, nothing that -s lists, and nothing beside the cache root.
TEST_F(CacheCommand, AFailedAddLeavesNothingBehind) {
    // The failure is placed on the import, while the main schema stays available: the case in
    // which a half-filled release could be left behind.
    const std::string si = server.url("/si/SI_Format.xsd");
    struct Case {
        std::string name;
        std::string message;
    };
    // The time limit covers the complete answer, not the wait for the next piece, so a server that
    // keeps sending slowly runs into it just as a silent one does.
    for (const Case& test :
         {Case{"status", "Failed to fetch '" + si + "': the server answered with status 503."},
          Case{"silent", "Failed to fetch '" + si +
                             "': no complete answer within 1 second (the limit set by CALYRA_HTTP_TIMEOUT)."},
          Case{"dripping", "Failed to fetch '" + si +
                               "': no complete answer within 1 second (the limit set by CALYRA_HTTP_TIMEOUT)."}}) {
        SCOPED_TRACE(test.name);
        if (test.name == "status") server.answer_status("/si/SI_Format.xsd", 503);
        if (test.name == "silent") server.hang("/si/SI_Format.xsd");
        if (test.name == "dripping") server.drip("/si/SI_Format.xsd", schema_text("", "si"), std::chrono::milliseconds(50));
        // One second keeps the two timeout cases short, and the limit reappears in the expected
        // message.
        const auto result = run({"3.3.0", "-a"}, {"CALYRA_HTTP_TIMEOUT=1"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, test.message + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(run({"-s"}).out, "");
        // The cache root itself may exist after a failure; a working folder or lock file next to
        // it may not.
        EXPECT_EQ(names_in(home.path()), std::vector<std::string>{"Calyra"});
    }
    // Nothing stands in the way of a later add.
    server.serve("/si/SI_Format.xsd", schema_text("", "si"));
    // Uses the same version as the failed runs, so a remnant mistaken for a cached release would
    // show up here as "already cached".
    const auto result = run({"3.3.0", "-a"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, added_line("3.3.0", "SI_Format.xsd") + added_line("3.3.0", "dcc.xsd"));
}

// Validation fetches a missing release by itself, so it must leave the cache as clean as a failed
// add. The address of 9.9.9 leads to the portal page, which must be reported as a failed fetch and
// not stored as a schema. The second mode starts from the cache the first one left.
TEST_F(CacheCommand, AFailedFetchDuringValidationLeavesNothingBehind) {
    testing::TempDir work;
    const fs::path cert = work.write("cert.xml", "<dcc:digitalCalibrationCertificate xmlns:dcc=\"urn:dcc\" "
                                                 "schemaVersion=\"9.9.9\"/>");
    for (const char* mode : {"schema", "full"}) {
        const auto result = run({cert.string(), "-v", "9.9.9", "-m", mode}, {}, "dcc-validate");
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("Failed to fetch '" + server.url("/dcc/v9.9.9/dcc.xsd") + "'"), std::string::npos)
            << result.err;
        EXPECT_EQ(run({"-s"}).out, "");
        EXPECT_EQ(names_in(home.path()), std::vector<std::string>{"Calyra"});
    }
}

// Release 3.3.0 is published, so the setting is the only thing wrong. It is rejected with the
// accepted range instead of falling back to a default.
TEST_F(CacheCommand, AnInvalidDeadlineSettingIsReported) {
    const auto result = run({"3.3.0", "-a"}, {"CALYRA_HTTP_TIMEOUT=soon"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "The setting CALYRA_HTTP_TIMEOUT must be a whole number of seconds from 1 to 86400, not 'soon'.\n");
}

// Help needs no cache; only the actions do.
TEST_F(CacheCommand, HelpWorksWhenTheCacheRootCannotBeCreated) {
    // A regular file stands where a folder is needed, so creating the cache root below it must
    // fail whatever the user's permissions.
    home.write("blocked", "a file where the cache folder's parent should be");
    const std::vector<std::string> blocked = {"XDG_CACHE_HOME=" + (home / "blocked").string()};
    const auto help = run({"-h"}, blocked);
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: dcc-cache")) << help.out;
    EXPECT_EQ(help.err, "");
    const auto show = run({"-s"}, blocked);
    EXPECT_EQ(show.status, 1);
    // The wording is left open and only the path is required.
    EXPECT_NE(show.err.find((home / "blocked").string()), std::string::npos) << show.err;
}

// Show and clean take a version as one folder name below the cache root.
TEST_F(CacheCommand, ShowAndCleanRefuseVersionsThatLeadOutOfTheCache) {
    // Several of these versions would lead to folders that exist: 3.3.0/.. and ../Calyra both
    // resolve to the cache root, and joining /etc to a path with std::filesystem discards
    // everything before it. The refusal must therefore come from the form of the version, before
    // any lookup. The release laid out here shows at the end that -c deleted nothing.
    lay_out("3.3.0", {"dcc.xsd"});
    for (const std::string action : {"-s", "-c"})
        for (const std::string version : {"..", "/etc", "3.3.0/..", "../Calyra"}) {
            const auto result = run({version, action});
            EXPECT_EQ(result.status, 1) << version << " " << action;
            EXPECT_EQ(result.err, VERSION_MESSAGE + "\n");
            EXPECT_EQ(result.out, "");
        }
    EXPECT_TRUE(fs::exists(folder("3.3.0") / "dcc.xsd"));
}

// The local paths written into schemaLocation are XML text: a cache root
// holding quotes, ampersands or angle brackets still gives valid schemas.
TEST_F(CacheCommand, CachedLocationsAreEscapedForXml) {
    // The name holds a space, both kinds of quote, an ampersand and both angle brackets. They are
    // legal in a Linux file name, but an ampersand, a < or the enclosing quote cannot stand bare
    // in an XML attribute value.
    const fs::path odd_home = home / "odd \"&'<> name";
    fs::create_directories(odd_home);
    const auto result = run({"3.3.0", "-a"}, {"XDG_CACHE_HOME=" + odd_home.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const fs::path odd_folder = odd_home / "Calyra" / "3.3.0";
    EXPECT_EQ(result.out, "[Cache Added]: " + (odd_folder / "SI_Format.xsd").string() + "\n[Cache Added]: " +
                              (odd_folder / "dcc.xsd").string() + "\n");
    // Parsing undoes the escaping, so the comparison is with the plain path and does not depend on
    // which escapes were chosen. Attribute 1 is schemaLocation, after namespace; the size checks
    // use ASSERT because the indexing below would otherwise go out of bounds.
    const xml::Element schema = xml::parse_element_tree(testing::read_file(odd_folder / "dcc.xsd"));
    ASSERT_EQ(schema.children.size(), 1u);
    ASSERT_EQ(schema.children[0].attributes.size(), 2u);
    EXPECT_EQ(schema.children[0].attributes[1].value, (odd_folder / "SI_Format.xsd").string());
}

// On a terminal, each file fetched gets one line on standard error, with
// the amount received once it takes longer than a second; standard output
// stays exactly as without a terminal.
TEST_F(CacheCommand, ShowsOneProgressLinePerFileOnATerminal) {
    // Slows the import beyond the one second after which the amount is shown; the main schema is
    // served at once and keeps a plain line.
    server.drip("/si/SI_Format.xsd", schema_text("", "si"), std::chrono::milliseconds(20));
    testing::TempDir scratch;
    const auto result = run_on_terminal(testing::built_program("dcc-cache"),
                                        {"3.3.0", "-a", "--uri", server.url("/dcc/v3.3.0/dcc.xsd")}, environment(),
                                        scratch.path());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, added_line("3.3.0", "SI_Format.xsd") + added_line("3.3.0", "dcc.xsd"));
    // The program writes a bare line feed, which the terminal turns into a carriage return and a
    // line feed.
    const std::string main_line = "Fetching " + server.url("/dcc/v3.3.0/dcc.xsd") + "\r\n";
    EXPECT_TRUE(result.err.starts_with(main_line)) << result.err;
    // EXPECT does not stop the test, so the start is limited to the text's length; substr throws
    // when it begins past the end.
    const std::string si_line = result.err.substr(std::min(main_line.size(), result.err.size()));
    EXPECT_TRUE(si_line.starts_with("Fetching " + server.url("/si/SI_Format.xsd") + "\r")) << si_line;
    EXPECT_NE(si_line.find(" B of "), std::string::npos) << si_line;
    // The escape sequence erases from the cursor to the end of the line, so nothing of a longer,
    // earlier state of the line remains.
    EXPECT_TRUE(si_line.ends_with("\x1b[K\r\n")) << si_line;
    // Updates return to the start of the line with a carriage return alone, so line feeds count
    // files: two files, two lines.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2);
}

// Two processes adding the same release at once: one adds it, the other
// finds it cached; two updating it at once both succeed. The release is
// complete either way and nothing is left beside the cache root.
TEST_F(CacheCommand, ConcurrentAddsAndUpdatesEndWithOneCompleteRelease) {
    // Stretches the fetch so that the two processes overlap.
    server.drip("/si/SI_Format.xsd", schema_text("", "si"), std::chrono::milliseconds(3));
    testing::TempDir scratch;
    const std::string program = testing::built_program("dcc-cache");
    // The order matters: the adds fill the empty cache, and the updates need the release they
    // leave there.
    for (const std::string action : {"-a", "-U"}) {
        SCOPED_TRACE(action);
        const Started first = start(program, {"3.3.0", action}, environment(), scratch.path(), "first");
        const Started second = start(program, {"3.3.0", action}, environment(), scratch.path(), "second");
        // Both programs are already running before the first is waited for. A braced list is
        // evaluated from left to right, so the results keep the order of starting.
        const auto results = std::vector<testing::ProgramResult>{finish(first), finish(second)};
        const std::string lines = added_line("3.3.0", "SI_Format.xsd") + added_line("3.3.0", "dcc.xsd");
        // Which process wins is left open. With -a exactly one of the two must succeed, and the
        // other may fail only with the "already cached" message; with -U both must succeed.
        int succeeded = 0;
        for (const auto& result : results) {
            if (result.status == 0) {
                ++succeeded;
                EXPECT_EQ(result.out, lines);
                EXPECT_EQ(result.err, "");
            } else {
                EXPECT_EQ(action, "-a");
                EXPECT_EQ(result.status, 1);
                EXPECT_EQ(result.err, "Version 3.3.0 was already cached.\n");
            }
        }
        EXPECT_EQ(succeeded, action == "-a" ? 1 : 2);
        // The exact list of names also rules out partial or temporary files inside the release
        // folder.
        EXPECT_EQ(names_in(folder("3.3.0")), (std::vector<std::string>{"SI_Format.xsd", "dcc.xsd"}));
        EXPECT_EQ(testing::read_file(folder("3.3.0") / "SI_Format.xsd"), schema_text("", "si"));
        EXPECT_EQ(testing::read_file(folder("3.3.0") / "dcc.xsd"),
                  schema_text(import_of((folder("3.3.0") / "SI_Format.xsd").string()), "3.3.0"));
        EXPECT_EQ(names_in(home.path()), std::vector<std::string>{"Calyra"});
    }
}

// Two validations that both need the release fetch it once between them
// and both validate.
TEST_F(CacheCommand, ConcurrentValidationsShareOneFetch) {
    // The fixture's relative import is pointed at the server, so the import has to be fetched over
    // HTTP as well.
    const std::string data = std::string(CALYRA_TEST_DATA) + "/schema/";
    std::string main = testing::read_file(data + "cert.xsd");
    const std::string relative = "schemaLocation=\"si.xsd\"";
    main.replace(main.find(relative), relative.size(), "schemaLocation=\"" + server.url("/si/v9/si.xsd") + "\"");
    server.drip("/dcc/v9.0.0/dcc.xsd", main, std::chrono::milliseconds(0));
    server.drip("/si/v9/si.xsd", testing::read_file(data + "si.xsd"), std::chrono::milliseconds(1));
    testing::TempDir scratch;
    const std::string program = testing::built_program("dcc-validate");
    const std::string cert = data + "cert_valid.xml";
    // No version is given on the command line; the one to fetch, 9.0.0, comes from the
    // certificate.
    const Started first = start(program, {cert}, environment(), scratch.path(), "first");
    const Started second = start(program, {cert}, environment(), scratch.path(), "second");
    for (const auto& result : {finish(first), finish(second)}) {
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find("No errors found!"), std::string::npos) << result.out;
    }
    // One request for two successful runs: the second process used what the first had fetched.
    EXPECT_EQ(server.requests("/dcc/v9.0.0/dcc.xsd"), 1);
    EXPECT_EQ(names_in(folder("9.0.0")), (std::vector<std::string>{"dcc.xsd", "si.xsd"}));
}

// Without a version the release folders are listed, with one the files in it, hidden ones
// included. An empty cache prints nothing and is no error, and --uri has no effect on -s. Expected
// lines come from directory_iterator because the program prints in the file system's order, not
// sorted.
TEST_F(CacheCommand, ShowListsTheRootOrOneRelease) {
    auto result = run({"-s"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");

    lay_out("3.3.0", {"dcc.xsd", ".hidden"});
    lay_out("3.4.0", {});
    for (const auto& args : std::vector<std::vector<std::string>>{{"--show"}, {"V3.3.0", "-s", "--uri", "ignored"}}) {
        // The single-word command is the one without a version.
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
    // Taken before the run, since the folder it lists is gone afterwards.
    std::string expected = removal_of("3.4.0");
    auto result = run({"v3.4.0", "-c"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, expected);
    EXPECT_FALSE(fs::exists(folder("3.4.0")));

    // Restores the second release so that cleaning everything has two to remove. The root itself
    // stays, empty.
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
    // The place of not-a-release in the listing is up to the file system, so the expected result
    // is worked out from the real order. If the listing were 3.4.0, not-a-release, 3.3.0, 3.5.0,
    // only 3.4.0 would be removed and the other three entries would remain.
    std::vector<std::string> listed;
    for (const auto& entry : fs::directory_iterator(root())) listed.push_back(entry.path().filename().string());
    const auto stop = std::find(listed.begin(), listed.end(), "not-a-release");
    std::string expected;
    for (auto it = listed.begin(); it != stop; ++it) expected += removal_of(*it);

    const auto result = run({"-c"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, VERSION_MESSAGE + "\n");
    // The comparison of iterators says whether an entry stands at or after the stop; the offending
    // entry itself must survive too.
    for (auto it = listed.begin(); it != listed.end(); ++it) EXPECT_EQ(fs::exists(root() / *it), it >= stop) << *it;
}

// Release 3.1.2 as published: dcc.xsd imports the D-SI schema from its
// https address. The loopback server stands in for the publisher as a
// mirror would, answering with the import pointed at itself.
TEST_F(CacheCommand, CachesTheCorpusRelease) {
    const fs::path bundle = testing::bundled_schemas_dir();
    const std::string published_si = "https://ptb.de/si/v2.1.0/SI_Format.xsd";
    const std::string mirrored_si = server.url("/si/v2.1.0/SI_Format.xsd");
    const std::string published_dcc = testing::read_file(bundle / "ptb.de/dcc/v3.1.2/dcc.xsd");
    const std::string si = testing::read_file(bundle / "ptb.de/si/v2.1.0/SI_Format.xsd");
    // If the bundled schema did not contain this address, the replacements below would change
    // nothing and the import would not lead to the loopback server.
    ASSERT_NE(published_dcc.find(published_si), std::string::npos);
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        // The search goes on behind the inserted text, so a replacement that contains the searched
        // text is not replaced again.
        for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
            text.replace(pos, from.size(), to);
        return text;
    };
    server.serve("/dcc/v3.1.2/dcc.xsd", replaced(published_dcc, published_si, mirrored_si));
    server.serve("/si/v2.1.0/SI_Format.xsd", si);

    const auto result = run({"V3.1.2", "-a"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, added_line("3.1.2", "SI_Format.xsd") + added_line("3.1.2", "dcc.xsd"));
    // The import is stored byte for byte; the main schema may differ from the published text only
    // in the import's location, which becomes the local path.
    EXPECT_EQ(testing::read_file(folder("3.1.2") / "SI_Format.xsd"), si);
    EXPECT_EQ(testing::read_file(folder("3.1.2") / "dcc.xsd"),
              replaced(published_dcc, published_si, (folder("3.1.2") / "SI_Format.xsd").string()));
}


// Offline, with an empty cache: the programs work from the schemas bundled
// with them, saying so once on standard error.
class OfflineBundle : public ::testing::Test {
protected:
    // Starts from the environment that cuts off the network and adds a cache root of its own, so
    // the schemas can come from neither a server nor the user's cache.
    testing::ProgramResult run(const std::string& program, const std::vector<std::string>& args) const {
        std::vector<std::string> env = offline.environment();
        env.push_back("XDG_CACHE_HOME=" + home.path().string());
        env.push_back("CALYRA_DCC_RELEASE_URL=");
        env.push_back("CALYRA_SCHEMA_MIRROR=");
        return testing::run_program(testing::built_program(program), args, "", {}, env);
    }
    fs::path folder(const std::string& version) const { return home / "Calyra" / version; }
    std::string added_line(const std::string& version, const std::string& name) const {
        return "[Cache Added]: " + (folder(version) / name).string() + "\n";
    }

    testing::NoNetwork offline;
    testing::TempDir home;
};

TEST_F(OfflineBundle, AddsAReleaseAndShowsIt) {
    const auto added = run("dcc-cache", {"3.3.0", "-a"});
    EXPECT_EQ(added.status, 0) << added.err;
    // Imported files come before the schemas that need them, so dcc.xsd is last.
    EXPECT_EQ(added.out, added_line("3.3.0", "quantitykind.xsd") + added_line("3.3.0", "SI_Format.xsd") +
                             added_line("3.3.0", "xmldsig-core-schema.xsd") + added_line("3.3.0", "dcc.xsd"));
    EXPECT_TRUE(added.err.starts_with("Note: schema files taken from the copies in '")) << added.err;
    EXPECT_NE(added.err.find("as the network could not deliver them"), std::string::npos) << added.err;
    // Four files were taken from the bundle, yet there is a single note.
    EXPECT_EQ(std::count(added.err.begin(), added.err.end(), '\n'), 1) << added.err;
    const fs::path bundle = testing::bundled_schemas_dir();
    EXPECT_EQ(testing::read_file(folder("3.3.0") / "quantitykind.xsd"),
              testing::read_file(bundle / "www.ptb.de/si/v2.2.1/qudt/quantitykind.xsd"));

    const auto shown = run("dcc-cache", {"-s"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, folder("3.3.0").string() + "\n");
}

// A local main schema takes its web imports from the bundle without asking
// the network, named as a path or as a file: URI.
TEST_F(OfflineBundle, AddsAReleaseFromALocalMainSchema) {
    testing::TempDir sources;
    const fs::path local =
        sources.write("my schemas/dcc.xsd", testing::read_file(testing::bundled_schemas_dir() / "ptb.de/dcc/v3.1.1/dcc.xsd"));
    // The folder name contains a space on purpose: in the URI form it is written as %20 and must
    // be decoded to find the file, while the plain path is used as it stands.
    const std::string file_uri = "file://" + testing::replaced_everywhere(local.string(), " ", "%20");
    for (const std::string& uri : {local.string(), file_uri}) {
        SCOPED_TRACE(uri);
        // Without this the second round would fail, as 3.1.1 would already be cached.
        fs::remove_all(home / "Calyra");
        const auto added = run("dcc-cache", {"3.1.1", "-a", "--uri", uri});
        EXPECT_EQ(added.status, 0) << added.err;
        EXPECT_EQ(added.out, added_line("3.1.1", "SI_Format.xsd") + added_line("3.1.1", "dcc.xsd"));
        // The note names only the import, because the main schema was read from the given file.
        EXPECT_TRUE(added.err.ends_with("' instead of the network: https://ptb.de/si/v2.1.0/SI_Format.xsd.\n"))
            << added.err;
    }
}

// The first run has to fill the cache from the bundle, or the second could not do without the
// note. The same output from both shows that the cached copies validate like the bundled ones.
TEST_F(OfflineBundle, ValidatesAPublishedCertificate) {
    const fs::path certificate = testing::certificates_dir() / "dcc_gp_temperature_typical_v12.xml";
    const auto result = run("dcc-validate", {certificate.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("No errors found!"), std::string::npos) << result.out;
    EXPECT_TRUE(result.err.starts_with("Note: schema files taken from the copies in '")) << result.err;
    // The next run reads the cache alone and says nothing.
    const auto again = run("dcc-validate", {certificate.string()});
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(again.out, result.out);
}

}  // namespace
}  // namespace calyra
