#include "cli/shell.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/run_program.h"
#include "common/temp_dir.h"
#include "calyra/errors.h"

namespace calyra::cli {
namespace {

// Printed before each line is read, so a transcript holds one more of these for each line that did
// not end the session.
const std::string PROMPT_BLOCK = std::string(80, '-') +
                                 "\nWrite your command, 'exit' to close or 'info' to see all the commands.\n";
// The guide ends in a line feed itself; the extra one leaves an empty line before the first
// prompt.
const std::string BANNER = "\n" + std::string(50, '=') + "\nCalyra version 1.2.2\n" + std::string(50, '=') + "\n\n" +
                           std::string(info_msg) + "\n";

TEST(InfoMessage, HasTheSevenLinesOfTheGuide) {
    EXPECT_EQ(info_msg,
              "Write the name of the tool you want to use (followed by its arguments):\n"
              "   1. dcc-validate : Validate existing DCC files.\n"
              "   2. dcc-cache : Manage the local cache.\n"
              "   3. dcc2json : Exports a DCC (.xml) file into a JSON file.\n"
              "   4. json2dcc : Creates a DCC file from JSON data.\n"
              "\n"
              "If you don't know what the tool does, write '-h' after its name. For example, 'dcc-validate -h'. "
              "Then press ENTER.\n");
}

TEST(SplitCommandLine, SplitsAtSpacesOnly) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(split_command_line("   DCC-Validate    cert.xml   -m FULL  "), (Words{"DCC-Validate", "cert.xml", "-m", "FULL"}));
    EXPECT_EQ(split_command_line("dcc2json\tcert.xml"), (Words{"dcc2json\tcert.xml"}));
    // Only the space character separates. The tab between spaces becomes a word of its own, and in
    // the line above it stays inside the word.
    EXPECT_EQ(split_command_line("a  \t b"), (Words{"a", "\t", "b"}));
    EXPECT_EQ(split_command_line("    "), Words{});
    EXPECT_EQ(split_command_line(""), Words{});
}

// Commands standing in for the real ones; they note their calls here.
std::vector<std::vector<std::string>> calls;
int record(const Arguments& args, Streams streams) {
    calls.push_back(args);
    streams.out << "recorded\n";
    return 0;
}
int show_help(const Arguments&, Streams streams) {
    streams.out << "help text\n";
    return 0;
}
// A usage error is reported on the error stream and the session goes on to the next prompt.
int refuse_usage(const Arguments&, Streams streams) {
    streams.err << "usage error\n";
    return EXIT_USAGE;
}
// Returns 1 like a failing program would, yet the shell must not end on it; only the status tells
// of the findings.
int find_errors(const Arguments&, Streams streams) {
    streams.out << "Found 1 error(s)\n";
    return 1;
}
// Throwing is what ends a session early: the shell writes the message to the error stream and
// returns 1.
int fail(const Arguments&, Streams) { throw ValueError("It failed."); }

// Names are in small letters and still match "ReCoRd", because the shell ignores case for the
// command word; the arguments keep theirs, as "FULL" shows.
const std::vector<CommandRow> TEST_COMMANDS = {
    {"record", record}, {"help", show_help}, {"usage", refuse_usage}, {"errors", find_errors}, {"fail", fail}};

struct Session {
    std::string input;
    std::string output;  // after the prompt block that every session starts with
    // 0 after exit, 1 when the input runs out or a command throws.
    int status;
    // Defaults let rows without calls or error text stop at the status.
    std::vector<std::vector<std::string>> calls = {};
    std::string errors = "";
};

// Names the session by its input, line feeds shown as "|", carriage returns as "^M".
void PrintTo(const Session& s, std::ostream* os) {
    // The last branch makes a string of the character so that all branches share one type.
    for (char c : s.input) *os << (c == '\n' ? "|" : c == '\r' ? "^M" : std::string(1, c));
}

class ShellLoop : public ::testing::TestWithParam<Session> {};

TEST_P(ShellLoop, AnswersEveryLine) {
    const Session& session = GetParam();
    // The list outlives a test case, so calls noted by an earlier row would otherwise be compared
    // here.
    calls.clear();
    std::istringstream input(session.input);
    StreamLineReader reader(input);
    std::ostringstream out, err;
    EXPECT_EQ(run_shell(reader, {input, out, err}, {}, TEST_COMMANDS), session.status);
    EXPECT_EQ(out.str(), PROMPT_BLOCK + session.output);
    EXPECT_EQ(err.str(), session.errors);
    EXPECT_EQ(calls, session.calls);
}

const std::string INFO = std::string(info_msg) + "\n";

// An answer opens with a line feed; blank input gets just the next prompt, and end of input gets
// nothing. Words after exit or info are ignored. In the last row "record a\rb \r\r\n" loses only
// the CR before LF, which leaves the arguments "a\rb" and "\r"; the final "record\r" has no LF,
// keeps its CR and is therefore unknown.
INSTANTIATE_TEST_SUITE_P(
    Transcripts, ShellLoop,
    ::testing::Values(
        Session{"exit\n", "\n", 0},
        Session{"EXIT\n", "\n", 0},
        Session{"Exit now\n", "\n", 0},
        Session{"exit", "\n", 0},
        Session{"", "", 1},
        Session{"info\n", "\n" + INFO + PROMPT_BLOCK, 1},
        Session{"INFO extra words\nexit\n", "\n" + INFO + PROMPT_BLOCK + "\n", 0},
        Session{"foo\nexit\n", "\nUnknown command.\n" + PROMPT_BLOCK + "\n", 0},
        Session{"record\tcert.xml\nexit\n", "\nUnknown command.\n" + PROMPT_BLOCK + "\n", 0},
        Session{"\n   \nexit\n", PROMPT_BLOCK + PROMPT_BLOCK + "\n", 0},
        Session{"   ReCoRd    cert.xml   -m FULL  \nexit\n", "\nrecorded\n" + PROMPT_BLOCK + "\n", 0,
                {{"cert.xml", "-m", "FULL"}}},
        Session{"record\nexit\n", "\nrecorded\n" + PROMPT_BLOCK + "\n", 0, {{}}},
        Session{"help\nusage -x\nexit\n", "\nhelp text\n" + PROMPT_BLOCK + "\n" + PROMPT_BLOCK + "\n", 0, {},
                "usage error\n"},
        Session{"fail\nrecord\n", "\n", 1, {}, "It failed.\n"},
        // Findings are no failure: the prompt comes back.
        Session{"errors\nexit\n", "\nFound 1 error(s)\n" + PROMPT_BLOCK + "\n", 0},
        // A script saved with Windows line ends: CR LF ends a line like LF.
        Session{"info\r\nrecord a\r\nexit\r\n", "\n" + INFO + PROMPT_BLOCK + "\nrecorded\n" + PROMPT_BLOCK + "\n", 0,
                {{"a"}}},
        // Only a CR right before LF: elsewhere it stays part of the word.
        Session{"record a\rb \r\r\nrecord\r", "\nrecorded\n" + PROMPT_BLOCK + "\nUnknown command.\n" + PROMPT_BLOCK, 1,
                {{"a\rb", "\r"}}}));

// The real program, driven through a pipe as scripts drive it.
class CalyraProgram : public ::testing::Test {
protected:
    // Points the cache home at the test's own folder, so that the user's real cache is neither
    // read nor changed.
    testing::ProgramResult run(const std::string& input, const std::vector<std::string>& args = {}) const {
        return testing::run_program(testing::built_program("calyra"), args, input, {},
                                    {"XDG_CACHE_HOME=" + home.path().string()});
    }
    testing::TempDir home;
};

TEST_F(CalyraProgram, PrintsBannerGuideAndAnswers) {
    const auto result = run("info\nfoo\n\nexit\n");
    EXPECT_EQ(result.status, 0);
    // The empty third line shows as two prompt blocks in a row with no line feed between them.
    EXPECT_EQ(result.out, BANNER + PROMPT_BLOCK + "\n" + INFO + PROMPT_BLOCK + "\nUnknown command.\n" + PROMPT_BLOCK +
                              PROMPT_BLOCK + "\n");
    EXPECT_EQ(result.err, "");
    // Starting the program is enough to create its cache folder; no command ran in this session.
    EXPECT_TRUE(std::filesystem::is_directory(home / "Calyra"));
}

TEST_F(CalyraProgram, ReadsScriptsWithWindowsLineEnds) {
    const auto result = run("info\r\nexit\r\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.find("Unknown command."), std::string::npos) << result.out;
}

TEST_F(CalyraProgram, EndOfInputEndsWithStatusOne) {
    const auto result = run("");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, BANNER + PROMPT_BLOCK);
}

TEST_F(CalyraProgram, AbsorbsHelpAndEndsOnAFailure) {
    // Help returns to the prompt, while the command without an action fails and ends the session,
    // so the exit line is not reached and the status stays 1.
    const auto result = run("dcc-cache -h\nDCC-CACHE\nexit\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out.substr(0, BANNER.size() + PROMPT_BLOCK.size() + 1), BANNER + PROMPT_BLOCK + "\n");
    EXPECT_NE(result.out.find("\nusage: dcc-cache [-h]"), std::string::npos);
    // The output ends with a prompt and the line feed that opens an answer: the failing command
    // itself wrote nothing to standard output.
    EXPECT_EQ(result.out.substr(result.out.size() - PROMPT_BLOCK.size() - 1), PROMPT_BLOCK + "\n");
    EXPECT_EQ(result.err, "No action was specified. Write `dcc-cache -h` to see the help.\n");
}

TEST_F(CalyraProgram, ACommandTypedAloneUsesTheStartUpArguments) {
    // Gives --show a cached release to list; its path is what the first command prints.
    std::filesystem::create_directories(home / "Calyra" / "3.3.0");
    // The first line has no arguments and gets --show. The second brings its own, which replace
    // the start-up arguments instead of being added to them.
    const auto result = run("dcc-cache\ndcc-cache -s 3.3.0\nexit\n", {"--show"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, BANNER + PROMPT_BLOCK + "\n" + (home / "Calyra" / "3.3.0").string() + "\n" + PROMPT_BLOCK +
                              "\n" + PROMPT_BLOCK + "\n");
}

TEST(ShellStartUpArguments, AreGivenToACommandTypedAlone) {
    calls.clear();
    std::istringstream input("record\nrecord x\nexit\n");
    StreamLineReader reader(input);
    std::ostringstream out, err;
    EXPECT_EQ(run_shell(reader, {input, out, err}, {"--show"}, TEST_COMMANDS), 0);
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"--show"}, {"x"}}));
}

// A folder cannot be made below an ordinary file, so start-up fails. Standard output must be
// empty, which shows that the cache root is made before the banner is printed.
TEST_F(CalyraProgram, EndsBeforeTheBannerWhenTheCacheRootCannotBeMade) {
    testing::TempDir blocked;
    blocked.write("file", "not a folder");
    const auto result = testing::run_program(testing::built_program("calyra"), {}, "exit\n", {},
                                             {"XDG_CACHE_HOME=" + (blocked / "file").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find((blocked / "file" / "Calyra").string()), std::string::npos) << result.err;
}

}  // namespace
}  // namespace calyra::cli
