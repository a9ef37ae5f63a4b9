// dcc-check, run as the built executable in a temporary working folder, with
// the schema cache in a temporary XDG_CACHE_HOME holding a small fixture
// release (and the releases of the published certificates). No schema
// may come from anywhere else: the release address points at a closed port.
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "calyra/practice_rules.h"
#include "cli/check_command.h"
#include "common/corpus_release.h"
#include "common/run_program.h"
#include "common/temp_dir.h"
#include "common/text_edits.h"
#include "signature/signed_fixture.h"
#include "signature/signing.h"
#include "signature/test_pki.h"

namespace calyra {
namespace {

using testing::replaced;

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

const std::string kData = std::string(CALYRA_TEST_DATA) + "/content/";
// Paths in findings start at this root step. Expectations append child steps to it, and constants
// further down that are built from it rely on being defined after it, since globals of one source
// file are initialised in the order they stand.
const std::string kRoot = "/dcc:digitalCalibrationCertificate";

// A final line break adds no empty entry: "a\nb\n" gives two lines and an empty text gives none.
// The size of the result can therefore be compared directly with the number of findings expected
// in a report.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// One line of the text format, taken apart.
struct TextLine {
    std::string file;
    // Positions are 1-based, so 0 never stands for a real place; points_at_element refuses it.
    std::size_t line = 0;
    std::size_t column = 0;
    std::string severity;
    std::string rule;
    std::string message;
};

std::optional<TextLine> parse_text_line(const std::string& text) {
    static const std::regex form(R"(^(.+?):(\d+):(\d+): (\w+)\[([^\]]+)\]: (.*)$)");
    std::smatch match;
    if (!std::regex_match(text, match, form)) return std::nullopt;
    return TextLine{match[1], std::stoul(match[2]), std::stoul(match[3]), match[4], match[5], match[6]};
}

// The byte offset of a 1-based line and column in an ASCII text.
std::size_t offset_of(const std::string& text, std::size_t line, std::size_t column) {
    std::size_t offset = 0;
    for (std::size_t i = 1; i < line; ++i) offset = text.find('\n', offset) + 1;
    return offset + column - 1;
}

// Whether the position is the "<" that starts an element named like the
// path's last step (position marker "[n]" dropped).
::testing::AssertionResult points_at_element(const std::string& text, std::size_t line, std::size_t column,
                                             const std::string& path) {
    // For "/a/dcc:count[2]" this leaves "dcc:count[2]" and the next statement "dcc:count". Without
    // a marker, find gives npos and the name stays whole.
    std::string name = path.substr(path.rfind('/') + 1);
    name = name.substr(0, name.find('['));
    std::size_t offset = offset_of(text, line, column);
    if (line == 0 || column == 0 || offset >= text.size())
        return ::testing::AssertionFailure() << line << ":" << column << " lies outside the file";
    // Takes "<", the name and one character more, 11 characters for "dcc:count". That last
    // character must end the name, so "<dcc:counts" is not accepted for dcc:count. If the text
    // stops right after the name, the last character is a letter of the name itself and the check
    // fails as well.
    std::string here = text.substr(offset, name.size() + 2);
    if (here.rfind("<" + name, 0) == 0 && std::string(" \t\n/>").find(here.back()) != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << line << ":" << column << " is not the start of " << name << " but '"
                                         << text.substr(offset, 40) << "'";
}

// GoogleTest builds a new fixture object for each test, so the folders and texts here are fresh
// every time and no test sees another's files. The derived fixtures below build on the same cache,
// working folder and run().
class CheckCommand : public ::testing::Test {
protected:
    void SetUp() override {
        fs::path release = home / "Calyra" / "9.1.0";
        fs::create_directories(release);
        fs::copy_file(kData + "dcc.xsd", release / "dcc.xsd");
        clean = testing::read_file(kData + "cert.xml");
        // Two independent faults: "two" is no number, which the schema rejects, and a date in 2999
        // lies in the future, which the content rules reject. Neither edit adds or removes a line
        // break, so line numbers are the same in the clean and the faulty text.
        faulty = replaced(clean, "<dcc:count>2</dcc:count>", "<dcc:count>two</dcc:count>");
        faulty = replaced(faulty, "2023-05-01", "2999-01-01");
    }

    // The program starts in the working folder, so the relative names in the arguments come back
    // unchanged in the reports and the tests can compare them literally.
    testing::ProgramResult run(const std::vector<std::string>& args) const {
        return testing::run_program(testing::built_program("dcc-check"), args, "", work.path(),
                                    {"XDG_CACHE_HOME=" + home.path().string(),
                                     "CALYRA_DCC_RELEASE_URL=http://127.0.0.1:9/dcc/v{version}/dcc.xsd"});
    }

    // Runs dcc-check with standard error on a terminal and standard output
    // into a file; returns what the terminal received.
    std::string on_terminal(const std::vector<std::string>& args) const {
        const std::string program = testing::built_program("dcc-check");
        const std::string cache = "XDG_CACHE_HOME=" + home.path().string();
        const std::string out = (work / "terminal_out").string();
        // The array holds pointers into program and args, not copies, so both must stay alive
        // until execv. The closing null pointer is what tells execv where the arguments end.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        int terminal = -1;
        // forkpty connects all three standard streams of the child to the new terminal. The child
        // then moves standard output to the file, which leaves standard error on the terminal.
        pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
        if (child == 0) {
            int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // The child is a copy of the running test process. It leaves through _exit when a step
            // fails, so that it neither goes on with the tests nor flushes the parent's buffered
            // output a second time.
            if (file < 0 || dup2(file, STDOUT_FILENO) < 0 || chdir(work.path().c_str()) != 0) _exit(127);
            // putenv keeps the pointer instead of copying the text; the string lives in this frame
            // until execv replaces the process. The rest of the environment is inherited from the
            // test.
            putenv(const_cast<char*>(cache.c_str()));
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        std::string shown;
        char buffer[4096];
        // Reading has to come before waitpid: a child that fills the terminal's buffer would
        // block, and the parent would wait for it forever. Once the child has gone, read on this
        // side returns 0 or, on Linux, fails with EIO; both end the loop.
        for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, got);
        int status = 0;
        waitpid(child, &status, 0);
        close(terminal);
        return shown;
    }

    // The cache is kept apart from the working folder, so a test that hands over folders of the
    // working folder never has the schema file among its inputs.
    testing::TempDir home;
    testing::TempDir work;
    std::string clean;
    // One content finding (dcc:receiptDate, line 3), then one schema finding (dcc:count, line 4).
    std::string faulty;
};

// Runs a folder with one clean and one faulty file through the default mode, then compares the
// single modes with the lines of that run, so the modes are shown to split the same findings
// between them.
TEST_F(CheckCommand, TextGivesEveryFindingWithFileLineAndColumn) {
    work.write("certs/clean.xml", clean);
    work.write("certs/faulty.xml", faulty);
    // Naming the folder gives files reported as "certs/...", with the folder as it was typed in
    // front. The clean file counts among the 2 files but has no line of its own.
    auto result = run({"certs"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "2 files: 2 errors, 0 warnings, 0 notes\n");
    auto lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out;

    // In document order, whatever the kind.
    auto schema = parse_text_line(lines[1]);
    ASSERT_TRUE(schema) << lines[1];
    EXPECT_EQ(schema->file, "certs/faulty.xml");
    EXPECT_EQ(schema->severity, "error");
    EXPECT_EQ(schema->rule, "schema");
    // Only the start of the message is compared, since the words after the value come from the
    // schema validation. The path and the offending value are the parts that must hold.
    EXPECT_TRUE(schema->message.starts_with("[Element '" + kRoot + "/dcc:count'] -> value 'two' ")) << lines[1];
    EXPECT_TRUE(points_at_element(faulty, schema->line, schema->column, kRoot + "/dcc:count"));

    auto content = parse_text_line(lines[0]);
    ASSERT_TRUE(content) << lines[0];
    EXPECT_EQ(content->file, "certs/faulty.xml");
    EXPECT_EQ(content->rule, "content");
    EXPECT_EQ(content->message,
              "[Element '" + kRoot + "/dcc:receiptDate'] -> Provided date 2999-01-01 points to the future.");
    EXPECT_TRUE(points_at_element(faulty, content->line, content->column, kRoot + "/dcc:receiptDate"));

    // Each mode keeps to its own findings.
    EXPECT_EQ(run({"certs", "-m", "schema"}).out, lines[1] + "\n");
    // The mode is given in its long form with "=", where the line before uses "-m" and a separate
    // word; both spellings have to select a mode.
    EXPECT_EQ(run({"certs", "--mode=content"}).out, lines[0] + "\n");
}

// A file that cannot be checked is a finding of that file; the run goes on.
TEST_F(CheckCommand, FilesThatCannotBeCheckedAreErrorsOfTheirOwn) {
    work.write("a_broken.xml", replaced(clean, "</dcc:count>", "</dcc:cont>"));
    work.write("b_no_release.xml", replaced(clean, " schemaVersion=\"9.1.0\"", ""));
    work.write("c_unknown_release.xml", replaced(clean, "9.1.0", "9.9.9"));
    // The byte E9 is an "é" in Latin-1. In UTF-8 it opens a three-byte sequence, which the ASCII
    // text after it cannot complete, so the file is not valid UTF-8.
    work.write("d_latin1.xml", replaced(clean, "2023", "\xE9"));
    work.write("e_clean.xml", clean);
    work.write("f_empty.xml", "");
    auto result = run({"a_broken.xml", "b_no_release.xml", "c_unknown_release.xml", "d_latin1.xml", "missing.xml",
                       "e_clean.xml", "f_empty.xml", "-m", "schema"});
    // One file that could not be checked is enough for status 3, although the clean file in the
    // same run was checked.
    EXPECT_EQ(result.status, 3);
    auto lines = lines_of(result.out);
    // Six files give one line each and e_clean.xml gives none. The lines follow the command line
    // and not the alphabet: missing.xml is reported before f_empty.xml.
    ASSERT_EQ(lines.size(), 6u) << result.out;
    EXPECT_TRUE(std::regex_match(lines[0],
                                 std::regex(R"(a_broken\.xml:4:\d+: error\[error\]: The XML text is not well-formed.*)")))
        << lines[0];
    EXPECT_EQ(lines[1], "b_no_release.xml: error[error]: The file names no release (it has no schemaVersion "
                        "attribute); give one with -v.");
    EXPECT_TRUE(lines[2].starts_with("c_unknown_release.xml: error[error]: ")) << lines[2];
    EXPECT_NE(lines[2].find("9.9.9"), std::string::npos) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("d_latin1.xml: error[error]: The file 'd_latin1.xml' is not valid UTF-8"))
        << lines[3];
    EXPECT_EQ(lines[4], "missing.xml: error[error]: No such file or folder.");
    EXPECT_EQ(lines[5], "f_empty.xml: error[error]: The file is empty.");
    EXPECT_EQ(result.err, "7 files: 6 errors, 0 warnings, 0 notes; 6 files not checked\n");

    // The content checks' reader places its failure too.
    const std::string unread = run({"a_broken.xml", "-m", "content"}).out;
    // regex_match has to cover the whole output and "." does not cross a line break, so this also
    // proves that the broken file is reported exactly once.
    EXPECT_TRUE(std::regex_match(unread, std::regex("a_broken\\.xml:4:\\d+: error\\[error\\]: .*not well-formed.*\n")))
        << unread;

    // An empty file is one finding in every mode, not also one for its missing release.
    EXPECT_EQ(run({"f_empty.xml"}).out, "f_empty.xml: error[error]: The file is empty.\n");

    // With -v every file is checked against that release; content mode needs none.
    EXPECT_EQ(run({"c_unknown_release.xml", "-v", "9.1.0"}).status, 0);
    // This file names no release and none is given, yet the run succeeds, because the content
    // rules do not need a schema to be chosen.
    EXPECT_EQ(run({"b_no_release.xml", "-m", "content"}).status, 0);
}

struct ExitCase {
    std::vector<std::string> args;
    int status;
};

TEST_F(CheckCommand, ExitStatuses) {
    work.write("clean.xml", clean);
    work.write("faulty.xml", faulty);
    fs::create_directories(work / "empty_folder");
    work.write("no_certificates/notes.txt", "not a certificate");
    // The statuses mean: 0 no error found, 1 at least one error found, 2 the command line cannot
    // be used, 3 some file could not be checked. Status 3 wins over 1, as the run of clean,
    // missing and faulty shows. A missing file is a finding with status 3, while a folder without
    // certificates is a usage error with status 2.
    const ExitCase cases[] = {
        {{"clean.xml"}, 0},
        {{"clean.xml", "clean.xml", "-j", "2", "-f", "sarif"}, 0},
        {{"clean.xml", "faulty.xml"}, 1},
        {{"missing.xml"}, 3},
        {{"clean.xml", "missing.xml", "faulty.xml"}, 3},
        {{"-m", "schema"}, 2},
        {{"empty_folder"}, 2},
        {{"no_certificates"}, 2},
        {{"clean.xml", "-o", "clean.xml"}, 2},
        {{"clean.xml", "-o", "."}, 2},
        {{"clean.xml", "-m", "FULL"}, 2},
        {{"clean.xml", "-f", "xml"}, 2},
        {{"clean.xml", "-j", "0"}, 2},
        {{"clean.xml", "-j", "two"}, 2},
        {{"clean.xml", "-v", "v9.1.0"}, 2},
        {{"clean.xml", "--bogus"}, 2},
    };
    for (const auto& [args, status] : cases) {
        auto result = run(args);
        std::string shown;
        for (const auto& arg : args) shown += arg + " ";
        EXPECT_EQ(result.status, status) << shown << "\n" << result.out << result.err;
        // With a usage error nothing goes to standard output, so a program that reads the report
        // from there never receives half of one. The explanation is on standard error and opens
        // with the usage line.
        if (status == 2) {
            EXPECT_EQ(result.out, "") << shown;
            EXPECT_TRUE(result.err.starts_with("usage: dcc-check ")) << shown << result.err;
        }
    }
    // The message is given once, at the end, and names both folders, which shows that they are
    // judged together and the run does not stop at the first one.
    EXPECT_TRUE(run({"empty_folder", "no_certificates"})
                    .err.ends_with("dcc-check: error: no DCC files found in empty_folder, no_certificates\n"));
    // The input named as output is left as it was.
    EXPECT_EQ(testing::read_file(work / "clean.xml"), clean);
}

TEST_F(CheckCommand, HelpDescribesEveryOption) {
    auto result = run({"-h"});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out.starts_with("usage: dcc-check [-h] [-m {schema,content,full,practice,all}] [-v VERSION]"))
        << result.out;
    // "3 when" stands for the description of the exit statuses; the other entries are spellings of
    // arguments that the help page must contain.
    for (const char* option : {"path [path ...]", "--ignore-cache", "-j, --jobs N", "-f, --format {text,jsonl,sarif}",
                               "-o, --output FILE", "--trust FILE|DIR", "--allow-weak", "3 when"})
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
    // The default number of jobs is described, not the count of the machine that built the page.
    EXPECT_FALSE(std::regex_search(result.out, std::regex(R"(processors \(\d+\))"))) << result.out;
}

// Reports come in the order of the paths given, folders in sorted order,
// however the workers' timing falls.
TEST_F(CheckCommand, OrderIsStableWhateverTheNumberOfJobs) {
    // A large faulty certificate first, so that it is the last to finish.
    std::string large = faulty;
    // The 3000 invalid counts each stand on a line of their own and give the first file far more
    // work than the others.
    std::string counts;
    for (int i = 0; i < 3000; ++i) counts += "<dcc:count>x" + std::to_string(i) + "</dcc:count>\n";
    large = replaced(large, "<dcc:count>two</dcc:count>", counts);
    work.write("many/00.xml", large);
    // Multiples of three go into the subfolder and odd numbers are faulty: 01 is faulty in many,
    // 02 is clean, 03 is faulty in many/sub. With 00.xml the folder holds 24 certificates, and
    // z.xml and a.xml make the 26 of the summary. notes.txt is not counted.
    for (int i = 1; i < 24; ++i) {
        std::string name = (i < 10 ? "0" : "") + std::to_string(i);
        work.write("many/" + (i % 3 ? name : "sub/" + name) + ".xml", i % 2 ? faulty : clean);
    }
    work.write("many/notes.txt", "not a certificate");
    work.write("z.xml", faulty);
    work.write("a.xml", faulty);

    auto serial = run({"z.xml", "many", "a.xml", "-j", "1"});
    EXPECT_EQ(serial.status, 1);
    // No progress line where stderr is no terminal, only the summary.
    EXPECT_TRUE(std::regex_match(serial.err, std::regex("26 files: \\d+ errors, 0 warnings, 0 notes\n"))) << serial.err;
    std::vector<std::string> files;
    // Neighbouring lines of the same file are folded into one entry. If the findings of a file
    // were split by those of another, its name would appear twice and the comparison would fail.
    for (const auto& line : lines_of(serial.out)) {
        std::string file = line.substr(0, line.find(':'));
        if (files.empty() || files.back() != file) files.push_back(file);
    }
    // Only files with findings appear, which leaves out the even numbers except 00. Within the
    // folder "sub/" sorts after the digits. z.xml comes first and a.xml last because the order of
    // the arguments is kept and only the contents of folders are sorted.
    const std::vector<std::string> expected = {"z.xml",          "many/00.xml",    "many/01.xml",    "many/05.xml",
                                               "many/07.xml",    "many/11.xml",    "many/13.xml",    "many/17.xml",
                                               "many/19.xml",    "many/23.xml",    "many/sub/03.xml", "many/sub/09.xml",
                                               "many/sub/15.xml", "many/sub/21.xml", "a.xml"};
    EXPECT_EQ(files, expected);
    // Two jobs are tried twice, since the timing of the workers can differ from run to run. The
    // output must equal that of the single worker to the byte.
    for (const char* jobs : {"2", "4", "2"}) {
        auto parallel = run({"z.xml", "many", "a.xml", "-j", jobs});
        EXPECT_EQ(parallel.out, serial.out) << "-j " << jobs;
        EXPECT_EQ(parallel.status, 1);
    }
}

TEST_F(CheckCommand, ProgressLineOnlyOnATerminalAndForMoreThanAFewFiles) {
    // Only 5.xml is faulty, and its two findings are the two errors of the summary. The first
    // progress count is expected to show none yet.
    for (int i = 0; i < 12; ++i) work.write("many/" + std::to_string(i) + ".xml", i == 5 ? faulty : clean);
    std::string shown = on_terminal({"many"});
    EXPECT_NE(shown.find("Checked 1/12 files, 0 findings"), std::string::npos) << shown;
    // "\r" returns to the start of the line and "\x1b[K" erases to its end, so the summary stands
    // alone. The line ends in "\r\n" because the terminal turns the program's "\n" into both
    // characters.
    EXPECT_TRUE(shown.ends_with("\r\x1b[K12 files: 2 errors, 0 warnings, 0 notes\r\n"))
        << "the line is taken off the screen before the summary: " << shown;
    EXPECT_EQ(testing::read_file(work / "terminal_out"), run({"many"}).out);

    // An exact comparison: with three files nothing but the summary may reach the terminal,
    // neither a progress line nor the codes that would erase it.
    EXPECT_EQ(on_terminal({"many/1.xml", "many/5.xml", "many/7.xml"}), "3 files: 2 errors, 0 warnings, 0 notes\r\n");
}

TEST_F(CheckCommand, JsonLinesHoldOneObjectPerFindingAndASummaryPerFile) {
    work.write("faulty.xml", faulty);
    work.write("clean.xml", clean);
    work.write("missing_release.xml", replaced(clean, " schemaVersion=\"9.1.0\"", ""));
    auto result = run({"faulty.xml", "clean.xml", "missing_release.xml", "--format", "jsonl"});
    EXPECT_EQ(result.status, 3);
    auto text = run({"faulty.xml", "clean.xml", "missing_release.xml"}).out;
    auto text_lines = lines_of(text);

    std::vector<Json> objects;
    for (const auto& line : lines_of(result.out)) objects.push_back(Json::parse(line));
    // The faulty file gives two findings and a summary, the clean file a summary alone, and the
    // file without a release an error and a summary: 3 + 1 + 2 = 6. The summary comes after the
    // findings of its file.
    ASSERT_EQ(objects.size(), 6u) << result.out;
    const std::vector<std::string> kinds = {"content", "schema", "summary", "summary", "error", "summary"};
    for (std::size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(objects[i]["kind"], kinds[i]) << objects[i];
    EXPECT_EQ(result.err, "");  // the summary line belongs to the text format

    // A finding carries what the text line shows, taken apart.
    for (std::size_t i : {0u, 1u}) {
        const Json& finding = objects[i];
        // The ordered JSON type keeps the keys as they stand in the text, so this checks the order
        // in which the fields are written as well as their names.
        std::vector<std::string> keys;
        for (const auto& [key, value] : finding.items()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"file", "line", "column", "path", "reason", "kind", "severity",
                                                  "rule", "uri"}));
        EXPECT_EQ(finding["file"], "faulty.xml");
        // Puts the text line together again from the separate fields. The numbers are dumped
        // without quotes, so a position written as a string instead of a number would not match.
        EXPECT_EQ(text_lines[i], "faulty.xml:" + finding["line"].dump() + ":" + finding["column"].dump() + ": " +
                                     finding["severity"].get<std::string>() + "[" +
                                     finding["rule"].get<std::string>() + "]: [Element '" +
                                     finding["path"].get<std::string>() + "'] -> " +
                                     finding["reason"].get<std::string>());
    }
    // The two findings are split by kind into one schema and one content finding. The release is
    // the one the file itself names, since no -v was given.
    EXPECT_EQ(objects[2], Json::parse(R"({"file":"faulty.xml","kind":"summary","release":"9.1.0","findings":2,)"
                                      R"("schema":1,"content":1,"signature":0,"error":0,"checked":true,"uri":"faulty.xml"})"));
    EXPECT_EQ(objects[3], Json::parse(R"({"file":"clean.xml","kind":"summary","release":"9.1.0","findings":0,)"
                                      R"("schema":0,"content":0,"signature":0,"error":0,"checked":true,"uri":"clean.xml"})"));
    // The unchecked file still gets its summary, which sets it apart from a clean one: checked is
    // false and release is null. Its error has an empty path, because it belongs to no element.
    EXPECT_EQ(objects[5]["checked"], false);
    EXPECT_EQ(objects[4]["path"], "");
    EXPECT_TRUE(objects[5]["release"].is_null());
}

// The rules a log names before any finding: the kinds', then with the
// good-practice rules (modes practice and all) every one of those.
std::vector<std::string> declared_rules(bool with_practice) {
    // The order matters, because results refer to a rule by its position in this list: schema is
    // 0, content 1, error 2, and the good-practice rules follow. The signature rule is not among
    // them; it is declared only in runs with --trust.
    std::vector<std::string> ids{"schema", "content", "error"};
    if (with_practice)
        for (const auto& rule : practice_rules()) ids.emplace_back(rule.id);
    return ids;
}

// The properties SARIF 2.1.0 requires of the log, its run and its results,
// and those code-scanning pages need to show a result in place.
void expect_required_sarif_properties(const Json& log, std::size_t results, bool with_practice = true) {
    // with_practice has to match the mode of the run; true fits the default mode, which includes
    // the good-practice rules. An ASSERT that fails in here leaves this helper only, and the
    // calling test goes on.
    EXPECT_EQ(log["version"], "2.1.0");
    ASSERT_EQ(log["runs"].size(), 1u);
    const Json& run = log["runs"][0];
    EXPECT_EQ(run["tool"]["driver"]["name"], "calyra");
    std::vector<std::string> rule_ids;
    for (const auto& rule : run["tool"]["driver"]["rules"]) rule_ids.push_back(rule["id"].get<std::string>());
    EXPECT_EQ(rule_ids, declared_rules(with_practice));
    ASSERT_EQ(run["results"].size(), results);
    for (const auto& result : run["results"]) {
        ASSERT_TRUE(result["message"]["text"].is_string()) << result;
        const std::string id = result["ruleId"].get<std::string>();
        // The index and the name must lead to the same rule. For a content finding ruleIndex is 1
        // and the entry at 1 is "content". An index beyond the list makes at() throw, which fails
        // the test.
        EXPECT_EQ(rule_ids.at(result["ruleIndex"].get<std::size_t>()), id) << result;
        const Json& physical = result["locations"][0]["physicalLocation"];
        EXPECT_TRUE(physical["artifactLocation"]["uri"].is_string()) << result;
        // The region is optional, since an error of the whole file, such as a missing one, has no
        // place in it. Where it is present, SARIF counts lines from 1.
        if (physical.contains("region")) {
            EXPECT_GE(physical["region"]["startLine"].get<int>(), 1) << result;
        }
    }
}

TEST_F(CheckCommand, SarifLogNamesRulesAndPlacesEveryResult) {
    work.write("dir with space/faulty.xml", faulty);
    work.write("broken.xml", replaced(clean, "</dcc:count>", "</dcc:cont>"));
    // The folder gives two results and the broken file one, which makes the three expected. The
    // broken file also raises the status to 3, and with -o nothing is left for standard output.
    auto result = run({"dir with space", "broken.xml", "-f", "sarif", "-o", "log.sarif"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "");
    const std::string text = testing::read_file(work / "log.sarif");
    const Json log = Json::parse(text);
    expect_required_sarif_properties(log, 3);

    const Json& results = log["runs"][0]["results"];
    EXPECT_EQ(results[0]["ruleId"], "content");
    EXPECT_EQ(results[1]["ruleId"], "schema");
    EXPECT_EQ(results[2]["ruleId"], "error");
    const Json& location = results[0]["locations"][0];
    // The location is a URI and not a file name, so the space has to be encoded while the slash
    // stays a separator.
    EXPECT_EQ(location["physicalLocation"]["artifactLocation"]["uri"], "dir%20with%20space/faulty.xml");
    EXPECT_EQ(location["logicalLocations"][0]["fullyQualifiedName"], kRoot + "/dcc:receiptDate");
    const Json& region = location["physicalLocation"]["region"];
    EXPECT_TRUE(points_at_element(faulty, region["startLine"], region["startColumn"], kRoot + "/dcc:receiptDate"));
    EXPECT_EQ(results[0]["message"]["text"],
              "[Element '" + kRoot + "/dcc:receiptDate'] -> Provided date 2999-01-01 points to the future.");
    EXPECT_EQ(results[2]["locations"][0]["physicalLocation"]["region"]["startLine"], 4) << "where reading stopped";

    // A clean run is a log without results.
    work.write("clean.xml", clean);
    expect_required_sarif_properties(Json::parse(run({"clean.xml", "-f", "sarif"}).out), 0);
    // Mode full leaves out the good-practice rules, and then the log must not declare them either,
    // even though neither run has a result.
    expect_required_sarif_properties(Json::parse(run({"clean.xml", "-f", "sarif", "-m", "full"}).out), 0, false);

    // The SARIF Multitool's validator, where the setup could install it.
    const char* multitool = std::getenv("CALYRA_SARIF_MULTITOOL");
    // A skip ends the test at this point, so the checks that need no outside tool stand above it
    // and run on every machine.
    if (!multitool || !*multitool) GTEST_SKIP() << "CALYRA_SARIF_MULTITOOL is not set (scripts/setup-sarif-validator)";
    // The variable lets the .NET runtime start without the ICU libraries, which the machine may
    // not have.
    auto validation = testing::run_program(multitool, {"validate", "log.sarif", "-o", "validation.sarif", "--quiet"},
                                           "", work.path(), {"DOTNET_SYSTEM_GLOBALIZATION_INVARIANT=1"});
    ASSERT_EQ(validation.status, 0) << validation.out << validation.err;
    const Json report = Json::parse(testing::read_file(work / "validation.sarif"));
    // SARIF treats a result without a level as a warning, which is the default given here.
    // Warnings and notes of the validator are accepted; only errors fail the test.
    for (const auto& finding : report["runs"][0]["results"])
        EXPECT_NE(finding.value("level", "warning"), "error") << finding["message"].dump();
}

TEST_F(CheckCommand, OutputFileHoldsWhatStandardOutputWould) {
    work.write("faulty.xml", faulty);
    for (const char* format : {"text", "jsonl", "sarif"}) {
        auto printed = run({"faulty.xml", "-f", format});
        auto written = run({"faulty.xml", "-f", format, "-o", "report"});
        // The status still tells of the findings: writing the report to a file does not turn 1
        // into 0. Standard error has to be the same as in the printed run too, including the
        // summary of the text format.
        EXPECT_EQ(written.status, 1) << written.err;
        EXPECT_EQ(written.out, "");
        EXPECT_EQ(written.err, printed.err);
        EXPECT_EQ(testing::read_file(work / "report"), printed.out) << format;
        // Removed so that the next format starts without the file, and a run that wrote nothing
        // could not pass on the report of the one before.
        fs::remove(work / "report");
        // "-" is standard output.
        auto dashed = run({"faulty.xml", "-f", format, "-o", "-"});
        EXPECT_EQ(dashed.out, printed.out) << format;
        EXPECT_FALSE(fs::exists(work / "-"));
    }
    // An output file that cannot be written fails the run and says why.
    work.write("taken", "");
    // "taken" is a file, so nothing can be created below it. The findings alone would give status
    // 1; the report that could not be written makes it 3.
    auto result = run({"faulty.xml", "-o", "taken/report"});
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.err.find("taken/report"), std::string::npos) << result.err;
}

// A file found in a folder is opened only when it is a regular file; the
// run never waits on a pipe. "*.xml" is matched in any case.
TEST_F(CheckCommand, FilesInFoldersAreReadOnlyWhenRegular) {
    // Upper-case letters sort before lower-case ones, so CERT.XML is reported ahead of b.xml. The
    // clean a.xml lies between them and has no line, which leaves two lines for three files.
    work.write("d/CERT.XML", faulty);
    work.write("d/a.xml", clean);
    // Nobody writes to this pipe, so opening it for reading would block. If the program did so,
    // the run would hang instead of reporting the file.
    ASSERT_EQ(mkfifo((work / "d/b.xml").c_str(), 0600), 0);
    for (const char* jobs : {"1", "2"}) {
        auto result = run({"d", "-j", jobs, "-m", "content"});
        EXPECT_EQ(result.status, 3) << jobs;
        auto lines = lines_of(result.out);
        ASSERT_EQ(lines.size(), 2u) << result.out;
        EXPECT_TRUE(lines[0].starts_with("d/CERT.XML:3:3: error[content]: ")) << lines[0];
        EXPECT_EQ(lines[1], "d/b.xml: error[error]: Not a regular file; a file found in a folder is only read when "
                            "it is one.");
        EXPECT_EQ(result.err, "3 files: 2 errors, 0 warnings, 0 notes; 1 file not checked\n");
    }
}

// Named on the command line, a pipe is read as a file; a file that cannot
// be read at all says why, in the system's words.
TEST_F(CheckCommand, SpecialFilesNamedOnTheCommandLineAreRead) {
    const fs::path pipe = work / "p.xml";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Opening a pipe for writing waits until the other end is opened for reading, so it needs a
    // thread of its own while the program runs. The join comes after the run, for it can return
    // only once the pipe has been opened at the other end.
    std::thread writer([&] { std::ofstream(pipe) << clean; });
    auto piped = run({"p.xml", "-m", "content"});
    writer.join();
    EXPECT_EQ(piped.status, 0) << piped.out << piped.err;
    EXPECT_EQ(piped.out, "");

    const fs::path socket_path = work / "s.xml";
    // Binding a Unix socket creates a file of that name. Opening such a file with open() fails
    // with ENXIO, whose text is "No such device or address", so the test has a file that exists
    // but cannot be read.
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The length has to be strictly less than the array, which leaves room for the closing zero
    // that strcpy writes.
    ASSERT_LT(socket_path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    auto result = run({"s.xml"});
    close(listener);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "s.xml: error[error]: The file cannot be read: No such device or address.\n");
}

// The reason of a content finding may quote text with a line break: the
// finding stays on its line, escaped as dcc-validate escapes it.
TEST_F(CheckCommand, FindingsAndNamesStayOnOneLine) {
    // "&#10;" is a character reference: the file itself stays on one line there, but the parsed
    // value contains a real line break, which then reaches the reason of the finding.
    work.write("names/unit.xml",
               replaced(clean, "<dcc:unit>\\metre\\per\\second<", "<dcc:unit>\\metre&#10;x<"));
    // Both a line break and an escape character in a name would disturb a report printed as it is:
    // the first splits the line, the second can control a terminal.
    work.write("names/odd\nname\x1b.xml", faulty);
    auto result = run({"names", "-m", "content"});
    auto lines = lines_of(result.out);
    // Two findings must be exactly two lines. An unescaped line break in the name or in the reason
    // would make it three or more.
    ASSERT_EQ(lines.size(), 2u) << result.out;
    EXPECT_EQ(lines[0].substr(0, lines[0].find(": ")), "names/odd\\nname\\u001b.xml:3:3");
    auto unit = parse_text_line(lines[1]);
    ASSERT_TRUE(unit) << lines[1];
    EXPECT_EQ(unit->file, "names/unit.xml");
    EXPECT_NE(unit->message.find("metre\\nx"), std::string::npos) << lines[1];
}

// Reverses percent encoding byte by byte: "%E9" becomes the single byte E9, and i moves on by two
// here and one in the loop. A "%" must be followed by two hexadecimal digits, otherwise stoi may
// throw. The result is raw bytes and need not be valid UTF-8.
std::string percent_decoded(const std::string& uri) {
    std::string bytes;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '%') {
            bytes += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            bytes += uri[i];
        }
    }
    return bytes;
}

// JSON Lines and SARIF name every file so that the name maps back to its
// bytes, whatever the encoding of the name.
TEST_F(CheckCommand, MachineFormsNameFilesExactly) {
    // The name joins three difficulties: a byte that is not valid UTF-8, a space, and a "%" that
    // has to be encoded itself so that decoding stays unambiguous.
    const std::string latin1 = "names/caf\xE9 100%.xml";
    work.write(latin1, faulty);
    auto text = run({"names", "-m", "content"});
    // The text format shows the byte as the four characters "\xE9" and leaves the space and "%"
    // alone. It is meant for reading; the uri fields below are what gives back the exact bytes.
    EXPECT_TRUE(text.out.starts_with("names/caf\\xE9 100%.xml:3:3: error[content]: ")) << text.out;

    auto jsonl = run({"names", "-m", "content", "-f", "jsonl"});
    const Json finding = Json::parse(lines_of(jsonl.out).at(0));
    EXPECT_EQ(finding["uri"], "names/caf%E9%20100%25.xml");
    EXPECT_EQ(percent_decoded(finding["uri"]), latin1);

    auto sarif = run({"names", "-m", "content", "-f", "sarif"});
    const Json log = Json::parse(sarif.out);
    // Only the decoded form is compared here, so the test asks that the bytes come back and not
    // how each of them is encoded.
    const Json& uri = log["runs"][0]["results"][0]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"];
    EXPECT_EQ(percent_decoded(uri), latin1);
}

// -o writes as every program writes its outputs: through a link to its
// target, keeping an existing file's mode, straight into devices.
TEST_F(CheckCommand, OutputIsWrittenAsOtherProgramsWriteTheirs) {
    work.write("faulty.xml", faulty);
    const std::string expected = run({"faulty.xml"}).out;

    // The old content has to disappear from the target while the link stays a link. Putting a new
    // file in the place of link.log would leave target.log with "old".
    work.write("target.log", "old");
    fs::create_symlink("target.log", work / "link.log");
    EXPECT_EQ(run({"faulty.xml", "-o", "link.log"}).status, 1);
    EXPECT_TRUE(fs::is_symlink(work / "link.log"));
    EXPECT_EQ(testing::read_file(work / "target.log"), expected);

    const fs::path kept = work.write("private.log", "old");
    // Read and write for the owner alone. A report placed as a new file could come out with wider
    // permissions, so the mode is compared after the run.
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(run({"faulty.xml", "-o", "private.log"}).status, 1);
    EXPECT_EQ(testing::read_file(kept), expected);
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // /dev/stdout cannot be replaced by a finished file; the report has to be written into it and
    // so arrives where it would without -o.
    auto to_device = run({"faulty.xml", "-o", "/dev/stdout"});
    EXPECT_EQ(to_device.status, 1);
    EXPECT_EQ(to_device.out, expected);

    // The same input through a link is still the input: refused, untouched.
    fs::create_symlink("faulty.xml", work / "faulty_link.xml");
    // Comparing the names would not reveal the clash, as link and input are called differently.
    // The input must be recognised behind the link before anything is written.
    auto onto_input = run({"faulty.xml", "-f", "jsonl", "-o", "faulty_link.xml"});
    EXPECT_EQ(onto_input.status, 2);
    EXPECT_EQ(testing::read_file(work / "faulty.xml"), faulty);

    // A read-only folder: the file the user may write is written in place.
    const auto account = testing::unprivileged_account();
    if (!account) GTEST_SKIP() << "running as root, and there is no account 'nobody' to run as";
    const fs::path report = work.write("locked/report.log", "old");
    // Folder permissions do not hold root back, so the run below uses another account. It gets
    // ownership of the old report, which lets it write that file.
    ASSERT_EQ(chown(report.c_str(), account->uid, account->gid), 0);
    // The account must be able to enter the working folder and read the certificate; otherwise the
    // run would fail for a reason that has nothing to do with the output.
    for (const fs::path& path : {work.path(), work / "faulty.xml"})
        fs::permissions(path, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    // Others may enter and list the folder but not create anything in it. A temporary file beside
    // the report is impossible, which leaves writing into the existing one.
    fs::permissions(work / "locked", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    auto locked = testing::run_program(testing::built_program("dcc-check"),
                                       {"faulty.xml", "-m", "content", "-o", "locked/report.log"}, "", work.path(),
                                       {}, account);
    EXPECT_EQ(locked.status, 1) << locked.err;
    EXPECT_TRUE(testing::read_file(report).starts_with("faulty.xml:3:3: error[content]: "));
}

// Workers are bounded by the files there are; asking for more than the
// processors is said once.
TEST_F(CheckCommand, JobsBeyondTheProcessorsAreNoted) {
    work.write("a.xml", clean);
    work.write("b.xml", clean);
    // 1024 is the largest number the option accepts. The test counts on a machine with fewer
    // processors than that. With two files only two workers run, which the note has to say in its
    // last words.
    auto many = run({"a.xml", "b.xml", "-j", "1024", "-m", "content"});
    EXPECT_EQ(many.status, 0);
    auto lines = lines_of(many.err);
    ASSERT_EQ(lines.size(), 2u) << many.err;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(dcc-check: note: -j 1024 is more than the \d+ processors; .*\(2 will run\))")))
        << lines[0];
    // One job can never exceed the processors, so the summary stands without a note.
    EXPECT_EQ(run({"a.xml", "b.xml", "-j", "1", "-m", "content"}).err, "2 files: 0 errors, 0 warnings, 0 notes\n");
}

// The command is a function of its arguments and streams: run in the
// test's own process, it writes nowhere else and can be run again.
TEST_F(CheckCommand, RunsInProcessOnTheStreamsItIsGiven) {
    // An absolute path, because the in-process call runs in the folder of the test process and not
    // in the temporary working folder that run() uses.
    const std::string missing = (work / "missing.xml").string();
    struct Run {
        std::vector<std::string> words;
        int status;
    };
    // Gives the command string streams in place of the process's own, and hands back what it wrote
    // to each. Output sent past these streams would be absent from the comparison with the built
    // program below.
    const auto run_in_process = [](const std::vector<std::string>& words, std::string& out, std::string& err) {
        std::istringstream in;
        std::ostringstream out_stream, err_stream;
        const int status = cli::check_dcc_files(words, {in, out_stream, err_stream});
        out = out_stream.str();
        err = err_stream.str();
        return status;
    };
    std::string out, err;
    // The second round must give the same as the first, so state left behind by a call, such as
    // counts that are not reset, would show in the summary.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(run_in_process({missing, "-m", "schema"}, out, err), 3);
        EXPECT_EQ(out, missing + ": error[error]: No such file or folder.\n");
        EXPECT_EQ(err, "1 file: 1 error, 0 warnings, 0 notes; 1 file not checked\n");
    }
    // Help and usage errors, from the parser or found after it, match the program's.
    for (const Run& c : {Run{{"-h"}, 0}, Run{{missing, "-j", "0"}, 2}, Run{{"--bogus", missing}, 2}, Run{{}, 2},
                         Run{{"--version"}, 0}}) {
        // The same words go to the function and to the built executable. Status and both outputs
        // must agree, so help, version and usage messages cannot depend on which way the command
        // was started.
        const int status = run_in_process(c.words, out, err);
        const testing::ProgramResult program = run(c.words);
        EXPECT_EQ(status, c.status) << c.words.size();
        EXPECT_EQ(program.status, c.status);
        EXPECT_EQ(out, program.out);
        EXPECT_EQ(err, program.err);
    }
    EXPECT_EQ(run_in_process({missing, "-j", "0"}, out, err), 2);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(err.ends_with("dcc-check: error: argument -j/--jobs: expected a whole number from 1 to 1024, "
                              "got '0'\n"))
        << err;
}

// The corpus certificates, and a copy of one with faults put in, each
// finding placed at its element in the file.
TEST_F(CheckCommand, CorpusFolderAndAFaultyCopy) {
    // The certificates used here name releases other than 9.1.0, and their schemas have to be in
    // the cache because the run uses the default mode.
    for (const char* version : {"3.1.1", "3.1.2"}) testing::lay_corpus_release(home / "Calyra" / version, version);
    const fs::path corpus = testing::certificates_dir();
    std::string copy = testing::read_file(corpus / "dcc_gp_temperature_typical_v12.xml");
    // Confirms that the text to be edited is there. Otherwise an edit could change nothing and the
    // test would fail much later with a count that is hard to explain.
    ASSERT_NE(copy.find("<dcc:countryCodeISO3166_1>DE<"), std::string::npos);
    copy = replaced(copy, "<dcc:countryCodeISO3166_1>DE<", "<dcc:countryCodeISO3166_1>Germany<");
    ASSERT_NE(copy.find("<si:unit>\\metre<"), std::string::npos);
    copy = replaced(copy, "<si:unit>\\metre<", "<si:unit>\\metr<");
    work.write("faulty/copy.xml", copy);

    auto result = run({corpus.string(), "faulty", "-j", "2"});
    // The country gives two findings and the misspelt unit one, together 3 errors. The number of
    // files is left open in the comparison, as it depends on the size of the corpus folder.
    EXPECT_EQ(result.status, 1);
    // The country is also no assigned code, a good-practice finding at the same element.
    EXPECT_TRUE(result.err.ends_with(" files: 3 errors, 0 warnings, 0 notes\n")) << result.err;
    std::size_t in_copy = 0;
    for (const auto& line : lines_of(result.out)) {
        auto parsed = parse_text_line(line);
        ASSERT_TRUE(parsed) << line;
        ASSERT_EQ(parsed->file, "faulty/copy.xml") << "a corpus certificate has findings: " << line;
        ++in_copy;
        // "[Element '" is 10 characters long, so the path starts at index 10 and runs up to "'] ->
        // ". Each finding is therefore checked against the element that it names itself.
        std::string path = parsed->message.substr(10, parsed->message.find("'] -> ") - 10);
        EXPECT_TRUE(points_at_element(copy, parsed->line, parsed->column, path)) << line;
    }
    EXPECT_EQ(in_copy, 3u) << result.out;
}


// ---- signatures, verified with --trust against the test hierarchy

// A small certificate of release 3.3.0 with one value to tamper with.
const std::string kSmallCertificate = R"(<?xml version="1.0" encoding="UTF-8"?>
<dcc:digitalCalibrationCertificate xmlns:dcc="https://ptb.de/dcc" schemaVersion="3.3.0">
  <dcc:administrativeData><dcc:item>Electronic balance</dcc:item></dcc:administrativeData>
  <dcc:measurementResults>
    <dcc:result><dcc:value>12.5</dcc:value></dcc:result>
  </dcc:measurementResults>
</dcc:digitalCalibrationCertificate>
)";

// Adds signed certificates to the cache and working folder of CheckCommand, whose SetUp runs
// unchanged.
class CheckSignatures : public CheckCommand {
protected:
    static const testing::TestPki& pki() { return testing::TestPki::shared(); }

    // The small certificate signed now by the test signer, with its chain
    // and the revocation status a valid signature needs.
    static std::string signed_certificate() {
        // The document is signed first and the revocation status added afterwards, as unsigned
        // properties, which the signature does not cover; adding them leaves it valid. Signing
        // happens anew on each call with the current time, so a test that needs the same bytes
        // twice keeps the result.
        const testing::PkiCertificate& signer = pki().signer;
        return testing::with_unsigned_properties(
            signature::sign_document(kSmallCertificate,
                                     {signer.key.pem(), signer.pem(), pki().intermediate.pem(), std::nullopt},
                                     std::chrono::system_clock::now()),
            testing::fresh_status(signer));
    }

    // Runs with the content rules only: the fixture certificate's release
    // has no schema in the cache, and the signatures do not need one.
    testing::ProgramResult check(std::vector<std::string> args) const {
        // args is a copy, so the caller's list stays as it was. The mode goes in front, and the
        // caller's own arguments follow in their order.
        args.insert(args.begin(), {"-m", "content"});
        return run(args);
    }

    // The findings of kind signature in a JSON Lines report, by file.
    static std::map<std::string, std::vector<Json>> signature_findings(const std::string& report) {
        // A file without a signature finding gets no entry, so the size of the map is the number
        // of files that have one. Summaries and findings of other kinds are passed over.
        std::map<std::string, std::vector<Json>> found;
        for (const auto& line : lines_of(report)) {
            Json object = Json::parse(line);
            if (object["kind"] == "signature") found[object["file"].get<std::string>()].push_back(object);
        }
        return found;
    }
};

TEST_F(CheckSignatures, EverySignatureThatIsNotValidAndTrustedIsAFinding) {
    const std::string good = signed_certificate();
    const std::string old_release = replaced(kSmallCertificate, "schemaVersion=\"3.3.0\"", "schemaVersion=\"3.1.1\"");
    struct Case {
        const char* file;
        std::string text;
        std::string trust;
        const char* severity;  // of the one finding
        const char* reason;    // the start of its reason
        std::string element;   // it points at
    };
    const std::string signature = kRoot + "/ds:Signature";
    // A valid and trusted signature still leaves a note about its signing time, hence "note" and
    // not silence. A missing signature is an error in release 3.3.0 but only a note in 3.1.1, and
    // it points at the root because there is no signature element. Tampering changes a value after
    // signing; the untrusted case keeps the good text and changes only the trusted root.
    const Case cases[] = {
        {"trusted.xml", good, pki().root_pem.string(), "note", "signature 1: the signing time ", signature},
        {"unsigned.xml", kSmallCertificate, pki().root_pem.string(), "error", "not signed", kRoot},
        {"unsigned-3.1.xml", old_release, pki().root_pem.string(), "note", "not signed (release 3.1.1 ", kRoot},
        {"tampered.xml", replaced(good, "12.5", "13.5"), pki().root_pem.string(), "error", "signature 1 is invalid: ",
         signature},
        {"untrusted.xml", good, pki().other_root_pem.string(), "error", "signature 1 is untrusted: ", signature},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        work.write(c.file, c.text);
        const auto result = check({c.file, "--trust", c.trust, "-f", "jsonl"});
        const auto found = signature_findings(result.out);
        // Notes do not count as failure, so those cases give 0 and the errors 1. The conversion to
        // std::string makes this compare the text and not two pointers.
        EXPECT_EQ(result.status, c.severity == std::string("error") ? 1 : 0) << result.out << result.err;
        ASSERT_EQ(found.size(), 1u) << result.out;
        const std::vector<Json>& findings = found.begin()->second;
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_EQ(findings[0]["rule"], "signature");
        EXPECT_EQ(findings[0]["severity"], c.severity);
        EXPECT_TRUE(findings[0]["reason"].get<std::string>().starts_with(c.reason)) << findings[0];
        EXPECT_TRUE(points_at_element(c.text, findings[0]["line"], findings[0]["column"], c.element)) << findings[0];
        // With one file the last line is its summary. Total and signature count are both 1, so the
        // file has no finding of another kind.
        const Json summary = Json::parse(lines_of(result.out).back());
        EXPECT_EQ(summary["findings"], 1);
        EXPECT_EQ(summary["signature"], 1);
    }
    // Without --trust no signature is looked at.
    const auto unverified = check({"tampered.xml", "untrusted.xml", "-f", "jsonl"});
    // The same kinds of text that are errors with --trust pass here, since they break no content
    // rule.
    EXPECT_EQ(unverified.status, 0) << unverified.out;
    EXPECT_TRUE(signature_findings(unverified.out).empty()) << unverified.out;
}

TEST_F(CheckSignatures, FindingsJoinTheOthersInEveryFormatAndAnyNumberOfJobs) {
    const std::string good = signed_certificate();
    // Files 0 and 3 each get a content and a signature error, files 1 and 5 a signature error
    // each, and files 2 and 4 a note each.
    for (int i = 0; i < 6; ++i) {
        // Files 1, 3 and 5 are tampered with; 0 and 3 gain a content finding
        // before the signature, which breaks it too.
        std::string text = i % 2 ? replaced(good, "12.5", "13.5") : good;
        if (i % 3 == 0)
            text = replaced(text, "<dcc:measurementResults>",
                            "<dcc:receiptDate>2999-01-01</dcc:receiptDate><dcc:measurementResults>");
        work.write("signed/" + std::to_string(i) + ".xml", text);
    }
    // Half a document is not well-formed. Both the content rules and the signature check need to
    // read it, yet the failure may be reported only once.
    work.write("signed/broken.xml", good.substr(0, good.size() / 2));
    const std::string trust = pki().root_pem.string();

    const auto text = check({"signed", "--trust", trust, "-j", "1"});
    // The broken file decides the status. Its one error and the six of files 0, 1, 3 and 5 make
    // the seven of the summary.
    EXPECT_EQ(text.status, 3) << text.out << text.err;
    // Files 2 and 4 hold, with a note on their claimed signing times.
    EXPECT_EQ(text.err, "7 files: 7 errors, 0 warnings, 2 notes; 1 file not checked\n");
    std::size_t signature_lines = 0, error_lines = 0;
    for (const auto& line : lines_of(text.out)) {
        const auto parsed = parse_text_line(line);
        ASSERT_TRUE(parsed) << line;
        if (parsed->rule == "error") {
            ++error_lines;  // the broken file, once
            EXPECT_EQ(parsed->file, "signed/broken.xml") << line;
        }
        // Passes over the content errors, the broken file and the two notes, which leaves the four
        // invalid signatures.
        if (parsed->rule != "signature" || parsed->severity != "error") continue;
        ++signature_lines;
        EXPECT_TRUE(parsed->message.starts_with("[Element '" + kRoot + "/ds:Signature'] -> signature 1 is invalid"))
            << line;
    }
    EXPECT_EQ(signature_lines, 4u) << text.out;
    EXPECT_EQ(error_lines, 1u) << text.out;
    // The search starts at the first line of file 3, which has both findings. The date stands
    // before the signature in the document, so its line must come first.
    const auto before = text.out.find("3.xml:");
    EXPECT_LT(text.out.find("error[content]", before), text.out.find("error[signature]", before)) << text.out;

    for (const char* format : {"text", "jsonl", "sarif"}) {
        SCOPED_TRACE(format);
        // The single worker sets the standard for each format anew. More workers may change
        // neither a byte of the report nor the status.
        const auto one = check({"signed", "--trust", trust, "-f", format, "-j", "1"});
        for (const char* jobs : {"2", "4"}) {
            const auto parallel = check({"signed", "--trust", trust, "-f", format, "-j", jobs});
            EXPECT_EQ(one.out, parallel.out) << "-j " << jobs;
            EXPECT_EQ(one.status, parallel.status);
        }
    }
    const Json log = Json::parse(check({"signed", "--trust", trust, "-f", "sarif"}).out);
    bool described = false;
    for (const auto& rule : log["runs"][0]["tool"]["driver"]["rules"])
        if (rule["id"] == "signature") described = rule["shortDescription"]["text"] != "";
    EXPECT_TRUE(described) << log["runs"][0]["tool"].dump();
    // The same folder without --trust: the rule must not be declared when no signature is
    // verified.
    const Json plain = Json::parse(check({"signed", "-f", "sarif"}).out);
    for (const auto& rule : plain["runs"][0]["tool"]["driver"]["rules"]) EXPECT_NE(rule["id"], "signature");
}

TEST_F(CheckSignatures, TrustAnchorsThatCannotBeLoadedAreUsageErrors) {
    work.write("cert.xml", clean);
    work.write("not-a-certificate.pem", "hello");
    work.write("empty/notes.txt", "no certificates here");
    // The first three sources hold no usable certificate: a missing file, a file that is not one,
    // and a folder without any. The fourth uses --allow-weak without --trust, where it has nothing
    // to act on.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"cert.xml", "--trust", "missing.pem"}, {"cert.xml", "--trust", "not-a-certificate.pem"},
          {"cert.xml", "--trust", "empty"}, {"cert.xml", "--allow-weak"}}) {
        const auto result = check(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with("usage: dcc-check")) << result.err;
        // args[1] is still the option name, because check() puts the mode into its own copy. The
        // leading line break makes sure that the error starts a line of its own after the usage
        // text.
        EXPECT_NE(result.err.find(args[1] == "--trust" ? "\ndcc-check: error: argument --trust: "
                                                        : "\ndcc-check: error: argument --allow-weak: "),
                  std::string::npos)
            << result.err;
    }
}

// ---- good-practice rules: a variant of a corpus certificate breaking one

struct PracticeVariant {
    const char* name;
    std::string from, to;  // the one edit
    std::string rule;
    std::string severity;
    int status;  // in modes practice and all: warnings alone give 0
    std::string path;
};

const std::string kCore = kRoot + "/dcc:administrativeData/dcc:coreData";
const char* const kTypical = "dcc_gp_temperature_typical_v12.xml";

// The first variant is an error and the second a warning, so both exit statuses occur. The SARIF
// test takes the warning by its index 1; a new entry belongs after it.
const PracticeVariant kPracticeVariants[] = {
    {"begin_after_end", "<dcc:beginPerformanceDate>1957-08-13", "<dcc:beginPerformanceDate>1957-08-14",
     "DCC-DATES", "error", 1, kCore + "/dcc:beginPerformanceDate"},
    {"received_after_end", "<dcc:beginPerformanceDate>",
     "<dcc:receiptDate>1957-08-14</dcc:receiptDate><dcc:beginPerformanceDate>", "DCC-RECEIPT-DATE", "warning", 0,
     kCore + "/dcc:receiptDate"},
};

class CheckPractice : public CheckCommand {
protected:
    void SetUp() override {
        // The override replaces the inherited SetUp, so it has to be called here, or the texts and
        // the 9.1.0 release would be missing.
        CheckCommand::SetUp();
        // The variants are also run in modes full and all, which check them against the schema, so
        // their release has to be in the cache.
        testing::lay_corpus_release(home / "Calyra" / "3.1.1", "3.1.1");
        typical = testing::read_file(testing::certificates_dir() / kTypical);
    }

    std::string typical;
};

TEST_F(CheckPractice, EachModeKeepsToItsRules) {
    for (const auto& variant : kPracticeVariants) {
        SCOPED_TRACE(variant.name);
        ASSERT_NE(typical.find(variant.from), std::string::npos);
        const std::string text = replaced(typical, variant.from, variant.to);
        work.write("variant.xml", text);

        // The variant must satisfy the schema and the content rules. That makes the finding of the
        // next run the work of the good-practice rule alone.
        auto full = run({"variant.xml", "-m", "full"});
        EXPECT_EQ(full.out, "");
        EXPECT_EQ(full.status, 0);

        auto practice = run({"variant.xml", "-m", "practice"});
        EXPECT_EQ(practice.status, variant.status) << practice.err;
        auto lines = lines_of(practice.out);
        ASSERT_EQ(lines.size(), 1u) << practice.out;
        auto line = parse_text_line(lines[0]);
        ASSERT_TRUE(line) << lines[0];
        EXPECT_EQ(line->rule, variant.rule);
        EXPECT_EQ(line->severity, variant.severity);
        EXPECT_TRUE(line->message.starts_with("[Element '" + variant.path + "'] -> ")) << lines[0];
        // The text line already names the rule in brackets after the severity. The SARIF message,
        // by contrast, ends with it.
        EXPECT_EQ(line->message.find("[" + variant.rule + "]"), std::string::npos) << "named once, before the message";
        EXPECT_TRUE(points_at_element(text, line->line, line->column, variant.path));
        EXPECT_EQ(practice.err, "1 file: " + std::string(variant.status ? "1 error, 0 warnings" : "0 errors, 1 warning") +
                                    ", 0 notes\n");

        // The default mode is all: the schema, the content and the rules.
        auto all = run({"variant.xml"});
        // Mode full found nothing, so the default mode can add nothing to the good-practice
        // finding and the outputs must be equal.
        EXPECT_EQ(all.out, practice.out);
        EXPECT_EQ(all.status, variant.status);

        // The first object is the finding; the summary of the file comes after it.
        auto json = Json::parse(lines_of(run({"variant.xml", "-f", "jsonl"}).out).at(0));
        EXPECT_EQ(json["kind"], "practice");
        EXPECT_EQ(json["severity"], variant.severity);
        EXPECT_EQ(json["rule"], variant.rule);
    }
}

// Findings of every kind in document order; on one element the content
// finding comes before the good-practice one.
TEST_F(CheckPractice, AllModeMergesTheKindsInDocumentOrder) {
    // One edit, two findings on the same element: the date lies in the future, which is a content
    // finding, and it comes after the end date, which breaks DCC-DATES.
    std::string text = replaced(typical, "<dcc:beginPerformanceDate>1957-08-13", "<dcc:beginPerformanceDate>2999-08-14");
    // "moon" is not a value the schema allows. The element stands after the date, so the schema
    // finding has to come last although it is of a different kind.
    text = replaced(text, "<dcc:performanceLocation>laboratory<", "<dcc:performanceLocation>moon<");
    work.write("three.xml", text);
    auto result = run({"three.xml", "-m", "all"});
    EXPECT_EQ(result.status, 1);
    std::vector<std::string> rules;
    for (const auto& line : lines_of(result.out)) {
        auto parsed = parse_text_line(line);
        ASSERT_TRUE(parsed) << line;
        rules.push_back(parsed->rule);
    }
    EXPECT_EQ(rules, (std::vector<std::string>{"content", "DCC-DATES", "schema"})) << result.out;

    // Text that is not well-formed gets no good-practice findings, only its error.
    work.write("broken.xml", replaced(text, "</dcc:coreData>", "</dcc:coreDat>"));
    for (const char* mode : {"all", "practice"}) {
        auto broken = run({"broken.xml", "-m", mode});
        EXPECT_EQ(broken.status, 3) << mode;
        auto lines = lines_of(broken.out);
        // Several kinds of check meet the same unreadable text in mode all, and still one line is
        // expected.
        ASSERT_EQ(lines.size(), 1u) << mode << broken.out;
        EXPECT_NE(lines[0].find(": error[error]: "), std::string::npos) << lines[0];
    }
}

TEST_F(CheckPractice, SarifDescribesEveryRuleAndLevelsResultsBySeverity) {
    const auto& variant = kPracticeVariants[1];  // a warning
    work.write("variant.xml", replaced(typical, variant.from, variant.to));
    auto result = run({"variant.xml", "-m", "practice", "-f", "sarif"});
    // A warning alone does not fail the run.
    EXPECT_EQ(result.status, 0);
    const Json log = Json::parse(result.out);
    expect_required_sarif_properties(log, 1);

    const Json& rules = log["runs"][0]["tool"]["driver"]["rules"];
    for (const auto& rule : practice_rules()) {
        SCOPED_TRACE(std::string(rule.id));
        // Points into the log, which outlives the loop. It stays null when no declared rule has
        // this id, and the assertion then stops the test before it is used.
        const Json* entry = nullptr;
        for (const auto& candidate : rules)
            if (candidate["id"] == rule.id) entry = &candidate;
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ((*entry)["shortDescription"]["text"], rule.short_description);
        EXPECT_EQ((*entry)["fullDescription"]["text"], rule.full_description);
        // The names of the severities serve directly as SARIF levels, so the default of a rule and
        // the level of its results use the same words.
        EXPECT_EQ((*entry)["defaultConfiguration"]["level"], severity_name(rule.severity));
        EXPECT_TRUE((*entry)["name"].is_string());
    }
    const Json& finding = log["runs"][0]["results"][0];
    EXPECT_EQ(finding["ruleId"], variant.rule);
    EXPECT_EQ(finding["level"], "warning");
    // Here the id is part of the message, " [DCC-RECEIPT-DATE]", so it stays visible where only
    // the text of a result is shown.
    EXPECT_TRUE(finding["message"]["text"].get<std::string>().ends_with(" [" + variant.rule + "]"));
}

}  // namespace
}  // namespace calyra
