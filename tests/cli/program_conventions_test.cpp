// What every program of the system does the way command-line tools do:
// --version, man pages with the usual sections, and the commands as
// functions of their arguments and streams.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "cli/cache_command.h"
#include "cli/convert_commands.h"
#include "cli/dsi_unit_command.h"
#include "cli/validate_command.h"
#include "common/run_program.h"
#include "common/temp_dir.h"

namespace calyra::cli {
namespace {

namespace fs = std::filesystem;

// The programs that must answer --version alike. The man page test extends a copy of this list.
const std::vector<std::string> PROGRAMS = {"dcc-validate", "dcc2json", "json2dcc", "dcc-cache", "dsi-unit", "calyra"};

// Shown without touching the cache: it works even where the cache root cannot be made.
TEST(ProgramVersion, EveryProgramPrintsItsNameAndVersion) {
    testing::TempDir work;
    // An ordinary file set as the cache home: a program that tried to make its cache folder below
    // it would fail, and the checks on status and error text would show it.
    const fs::path blocker = work.write("not-a-folder", "");
    for (const auto& program : PROGRAMS) {
        auto result = testing::run_program(testing::built_program(program), {"--version"}, "", work.path(),
                                           {"XDG_CACHE_HOME=" + blocker.string()});
        EXPECT_EQ(result.out, program + " (Calyra) 1.2.2\n") << program;
        EXPECT_EQ(result.err, "") << program;
        EXPECT_EQ(result.status, 0) << program;
    }
}

// dcc-validate's --version also names the release, when a value follows.
TEST(ProgramVersion, ValidateKeepsTheReleaseOption) {
    struct Case {
        Arguments arguments;
        std::string out;
        std::string err;
        int status;
    };
    // Wraps one group earlier than a shorter choice list would, because the -m group with its five
    // choices leaves no room for -o OUTPUT on the first line.
    const std::string usage =
        "usage: dcc-validate [-h] [-v VERSION] [-m {schema,content,full,practice,all}]\n"
        "                    [-o OUTPUT] [--ignore-cache]\n"
        "                    dcc_file\n";
    const std::string version = "dcc-validate (Calyra) 1.2.2\n";
    // A bare --version prints the version when it stands last or when another option follows, even
    // if a file was given. Followed by "3.3.0" it is the release option, so that row gets as far
    // as the missing dcc_file. The short form and the prefix "--vers" do not ask for the program
    // version and fail for lack of a value.
    for (const Case& c : std::vector<Case>{
             {{"--version"}, version, "", 0},
             {{"c.xml", "--version"}, version, "", 0},
             {{"--version", "-m", "full"}, version, "", 0},
             {{"--version", "3.3.0"}, "", usage + "dcc-validate: error: the following arguments are required: dcc_file\n",
              2},
             {{"-v"}, "", usage + "dcc-validate: error: argument -v/--version: expected one argument\n", 2},
             {{"--vers"}, "", usage + "dcc-validate: error: argument -v/--version: expected one argument\n", 2},
         }) {
        std::istringstream in;
        std::ostringstream out, err;
        // Indexing the first argument for the message relies on each row having at least one.
        EXPECT_EQ(run_command(validate_dcc_file, c.arguments, {in, out, err}), c.status) << c.arguments[0];
        EXPECT_EQ(out.str(), c.out) << c.arguments[0];
        EXPECT_EQ(err.str(), c.err) << c.arguments[0];
    }
}

// Commands run in-process: all they print goes to the streams they are given.
TEST(CommandsAsFunctions, WriteOnlyToTheirStreams) {
    struct Case {
        Command command;
        Arguments arguments;
        int status;
        // Beginning of the expected text. An empty string means that the stream must stay empty.
        std::string out_start;
        std::string err_start;
    };
    // Status 2 marks a usage error and 1 a command that ran but failed: dcc-cache gives 2 for the
    // unknown -x and 1 when no action is named.
    for (const Case& c : std::vector<Case>{
             {validate_dcc_file, {"-h"}, 0, "usage: dcc-validate [-h]", ""},
             {dcc_to_json, {"--help"}, 0, "usage: dcc2json [-h]", ""},
             {json_to_dcc, {}, 2, "", "usage: json2dcc [-h]"},
             {cache_files, {"-x"}, 2, "", "usage: dcc-cache [-h]"},
             {cache_files, {}, 1, "", "No action was specified. Write `dcc-cache -h` to see the help.\n"},
             {dcc_to_json, {"c.json"}, 1, "", "The provided input file \"c.json\" is not a DCC file."},
             {validate_dcc_file, {"nosuch.xml"}, 1, "", "No such file: nosuch.xml\n"},
             {run_dsi_unit, {"--version"}, 0, "dsi-unit (Calyra) 1.2.2\n", ""},
         }) {
        std::istringstream in;
        std::ostringstream out, err;
        EXPECT_EQ(run_command(c.command, c.arguments, {in, out, err}), c.status);
        EXPECT_TRUE(out.str().starts_with(c.out_start)) << out.str();
        EXPECT_TRUE(err.str().starts_with(c.err_start)) << err.str();
        // starts_with("") holds for any text, so an expected empty stream needs this exact
        // comparison as well.
        if (c.out_start.empty()) {
            EXPECT_EQ(out.str(), "");
        }
        if (c.err_start.empty()) {
            EXPECT_EQ(err.str(), "");
        }
    }
}

// Unpacks the compressed page to standard output and leaves the file in the build folder as it is.
// A failed unpack is noted with EXPECT, because ASSERT cannot be used in a function that returns a
// value.
std::string man_page(const std::string& program) {
    const fs::path page = fs::path(CALYRA_BUILD_DIR) / "man" / (program + ".1.gz");
    auto result = testing::run_program("/bin/gzip", {"-dc", page.string()});
    EXPECT_EQ(result.status, 0) << page;
    return result.out;
}

TEST(ManPages, HaveTheUsualSections) {
    std::vector<std::string> programs = PROGRAMS;
    programs.push_back("dcc-check");
    for (const auto& program : programs) {
        const std::string page = man_page(program);
        for (const std::string section : {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "ENVIRONMENT", "EXAMPLES"}) {
            // With multiline, ^ and $ match at each line, so the heading must fill its line. The
            // quotes are optional because roff headings of two words, such as "EXIT STATUS", may
            // be written with them.
            const std::regex heading("^\\.SH \"?" + section + "\"?$", std::regex::multiline);
            EXPECT_TRUE(std::regex_search(page, heading)) << program << " lacks " << section;
        }
        // The .so request pulls in another source file, so a page that contains it would not be
        // complete by itself.
        EXPECT_EQ(page.find(".so "), std::string::npos) << program;
    }
    EXPECT_NE(man_page("calyra").find(".BR dcc-check (1)"), std::string::npos);
}

}  // namespace
}  // namespace calyra::cli
