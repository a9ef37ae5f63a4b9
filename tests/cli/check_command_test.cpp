// dcc-check, run as the built executable in a temporary working folder, with
// the schema cache in a temporary XDG_CACHE_HOME holding a small fixture
// release (and the releases of the published certificates). No schema
// may come from anywhere else: the release address points at a closed port.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "common/corpus_release.h"
#include "common/run_program.h"
#include "common/temp_dir.h"
#include "common/text_edits.h"

namespace calyra {
namespace {

using testing::replaced;

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

const std::string kData = std::string(CALYRA_TEST_DATA) + "/content/";
const std::string kRoot = "/dcc:digitalCalibrationCertificate";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// One line of the text format, taken apart.
struct TextLine {
    std::string file;
    std::size_t line = 0;
    std::size_t column = 0;
    std::string message;
};

std::optional<TextLine> parse_text_line(const std::string& text) {
    static const std::regex form(R"(^(.+?):(\d+):(\d+): (.*)$)");
    std::smatch match;
    if (!std::regex_match(text, match, form)) return std::nullopt;
    return TextLine{match[1], std::stoul(match[2]), std::stoul(match[3]), match[4]};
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
    std::string name = path.substr(path.rfind('/') + 1);
    name = name.substr(0, name.find('['));
    std::size_t offset = offset_of(text, line, column);
    if (line == 0 || column == 0 || offset >= text.size())
        return ::testing::AssertionFailure() << line << ":" << column << " lies outside the file";
    std::string here = text.substr(offset, name.size() + 2);
    if (here.rfind("<" + name, 0) == 0 && std::string(" \t\n/>").find(here.back()) != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << line << ":" << column << " is not the start of " << name << " but '"
                                         << text.substr(offset, 40) << "'";
}

class CheckCommand : public ::testing::Test {
protected:
    void SetUp() override {
        fs::path release = home / "Calyra" / "9.1.0";
        fs::create_directories(release);
        fs::copy_file(kData + "dcc.xsd", release / "dcc.xsd");
        clean = testing::read_file(kData + "cert.xml");
        faulty = replaced(clean, "<dcc:count>2</dcc:count>", "<dcc:count>two</dcc:count>");
        faulty = replaced(faulty, "2023-05-01", "2999-01-01");
    }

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
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        int terminal = -1;
        pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
        if (child == 0) {
            int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (file < 0 || dup2(file, STDOUT_FILENO) < 0 || chdir(work.path().c_str()) != 0) _exit(127);
            putenv(const_cast<char*>(cache.c_str()));
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        std::string shown;
        char buffer[4096];
        for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, got);
        int status = 0;
        waitpid(child, &status, 0);
        close(terminal);
        return shown;
    }

    testing::TempDir home;
    testing::TempDir work;
    std::string clean;
    std::string faulty;  // one schema finding (dcc:count), one content finding (dcc:receiptDate)
};

TEST_F(CheckCommand, TextGivesEveryFindingWithFileLineAndColumn) {
    work.write("certs/clean.xml", clean);
    work.write("certs/faulty.xml", faulty);
    auto result = run({"certs"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
    auto lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out;

    auto schema = parse_text_line(lines[0]);
    ASSERT_TRUE(schema) << lines[0];
    EXPECT_EQ(schema->file, "certs/faulty.xml");
    EXPECT_TRUE(schema->message.starts_with("[Element '" + kRoot + "/dcc:count'] -> value 'two' ")) << lines[0];
    EXPECT_TRUE(points_at_element(faulty, schema->line, schema->column, kRoot + "/dcc:count"));

    auto content = parse_text_line(lines[1]);
    ASSERT_TRUE(content) << lines[1];
    EXPECT_EQ(content->file, "certs/faulty.xml");
    EXPECT_EQ(content->message,
              "[Element '" + kRoot + "/dcc:receiptDate'] -> Provided date 2999-01-01 points to the future.");
    EXPECT_TRUE(points_at_element(faulty, content->line, content->column, kRoot + "/dcc:receiptDate"));

    // Each mode keeps to its own findings.
    EXPECT_EQ(run({"certs", "-m", "schema"}).out, lines[0] + "\n");
    EXPECT_EQ(run({"certs", "--mode=content"}).out, lines[1] + "\n");
}

// A file that cannot be checked is a finding of that file; the run goes on.
TEST_F(CheckCommand, FilesThatCannotBeCheckedAreErrorsOfTheirOwn) {
    work.write("a_broken.xml", replaced(clean, "</dcc:count>", "</dcc:cont>"));
    work.write("b_no_release.xml", replaced(clean, " schemaVersion=\"9.1.0\"", ""));
    work.write("c_unknown_release.xml", replaced(clean, "9.1.0", "9.9.9"));
    work.write("d_latin1.xml", replaced(clean, "2023", "\xE9"));
    work.write("e_clean.xml", clean);
    auto result = run({"a_broken.xml", "b_no_release.xml", "c_unknown_release.xml", "d_latin1.xml", "missing.xml",
                       "e_clean.xml", "-m", "schema"});
    EXPECT_EQ(result.status, 1);
    auto lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 5u) << result.out;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(a_broken\.xml:4:\d+: error: The XML text is not well-formed.*)")))
        << lines[0];
    EXPECT_EQ(lines[1], "b_no_release.xml: error: The file names no release (it has no schemaVersion attribute); give "
                        "one with -v.");
    EXPECT_TRUE(lines[2].starts_with("c_unknown_release.xml: error: ")) << lines[2];
    EXPECT_NE(lines[2].find("9.9.9"), std::string::npos) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("d_latin1.xml: error: The file 'd_latin1.xml' is not valid UTF-8")) << lines[3];
    EXPECT_EQ(lines[4], "missing.xml: error: No such file or folder.");

    // With -v every file is checked against that release; content mode needs none.
    EXPECT_EQ(run({"c_unknown_release.xml", "-v", "9.1.0"}).status, 0);
    EXPECT_EQ(run({"b_no_release.xml", "-m", "content"}).status, 0);
}

struct ExitCase {
    std::vector<std::string> args;
    int status;
};

TEST_F(CheckCommand, ExitStatuses) {
    work.write("clean.xml", clean);
    work.write("faulty.xml", faulty);
    const ExitCase cases[] = {
        {{"clean.xml"}, 0},
        {{"clean.xml", "clean.xml", "-j", "2", "-f", "sarif"}, 0},
        {{"clean.xml", "faulty.xml"}, 1},
        {{"missing.xml"}, 1},
        {{"-m", "schema"}, 2},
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
        if (status == 2) {
            EXPECT_EQ(result.out, "") << shown;
            EXPECT_TRUE(result.err.starts_with("usage: dcc-check ")) << shown << result.err;
        }
    }
}

TEST_F(CheckCommand, HelpDescribesEveryOption) {
    auto result = run({"-h"});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out.starts_with("usage: dcc-check [-h] [-m {schema,content,full}] [-v VERSION]")) << result.out;
    for (const char* option : {"path [path ...]", "--ignore-cache", "-j, --jobs N", "-f, --format {text,jsonl,sarif}",
                               "-o, --output FILE"})
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
}

// Reports come in the order of the paths given, folders in sorted order,
// however the workers' timing falls.
TEST_F(CheckCommand, OrderIsStableWhateverTheNumberOfJobs) {
    // A large faulty certificate first, so that it is the last to finish.
    std::string large = faulty;
    std::string counts;
    for (int i = 0; i < 3000; ++i) counts += "<dcc:count>x" + std::to_string(i) + "</dcc:count>\n";
    large = replaced(large, "<dcc:count>two</dcc:count>", counts);
    work.write("many/00.xml", large);
    for (int i = 1; i < 24; ++i) {
        std::string name = (i < 10 ? "0" : "") + std::to_string(i);
        work.write("many/" + (i % 3 ? name : "sub/" + name) + ".xml", i % 2 ? faulty : clean);
    }
    work.write("many/notes.txt", "not a certificate");
    work.write("z.xml", faulty);
    work.write("a.xml", faulty);

    auto serial = run({"z.xml", "many", "a.xml", "-j", "1"});
    EXPECT_EQ(serial.status, 1);
    EXPECT_EQ(serial.err, "");  // no progress line where stderr is no terminal
    std::vector<std::string> files;
    for (const auto& line : lines_of(serial.out)) {
        std::string file = line.substr(0, line.find(':'));
        if (files.empty() || files.back() != file) files.push_back(file);
    }
    const std::vector<std::string> expected = {"z.xml",          "many/00.xml",    "many/01.xml",    "many/05.xml",
                                               "many/07.xml",    "many/11.xml",    "many/13.xml",    "many/17.xml",
                                               "many/19.xml",    "many/23.xml",    "many/sub/03.xml", "many/sub/09.xml",
                                               "many/sub/15.xml", "many/sub/21.xml", "a.xml"};
    EXPECT_EQ(files, expected);
    for (int round = 0; round < 3; ++round) {
        auto parallel = run({"z.xml", "many", "a.xml", "-j", "2"});
        EXPECT_EQ(parallel.out, serial.out) << "round " << round;
        EXPECT_EQ(parallel.status, 1);
    }
}

TEST_F(CheckCommand, ProgressLineOnlyOnATerminalAndForMoreThanAFewFiles) {
    for (int i = 0; i < 12; ++i) work.write("many/" + std::to_string(i) + ".xml", i == 5 ? faulty : clean);
    std::string shown = on_terminal({"many"});
    EXPECT_NE(shown.find("Checked 1/12 files, 0 findings"), std::string::npos) << shown;
    EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << "the line is taken off the screen at the end: " << shown;
    EXPECT_EQ(testing::read_file(work / "terminal_out"), run({"many"}).out);

    EXPECT_EQ(on_terminal({"many/1.xml", "many/5.xml", "many/7.xml"}), "");
}

TEST_F(CheckCommand, JsonLinesHoldOneObjectPerFindingAndASummaryPerFile) {
    work.write("faulty.xml", faulty);
    work.write("clean.xml", clean);
    work.write("missing_release.xml", replaced(clean, " schemaVersion=\"9.1.0\"", ""));
    auto result = run({"faulty.xml", "clean.xml", "missing_release.xml", "--format", "jsonl"});
    EXPECT_EQ(result.status, 1);
    auto text = run({"faulty.xml", "clean.xml", "missing_release.xml"}).out;
    auto text_lines = lines_of(text);

    std::vector<Json> objects;
    for (const auto& line : lines_of(result.out)) objects.push_back(Json::parse(line));
    ASSERT_EQ(objects.size(), 6u) << result.out;
    const std::vector<std::string> kinds = {"schema", "content", "summary", "summary", "error", "summary"};
    for (std::size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(objects[i]["kind"], kinds[i]) << objects[i];

    // A finding carries what the text line shows, taken apart.
    for (std::size_t i : {0u, 1u}) {
        const Json& finding = objects[i];
        std::vector<std::string> keys;
        for (const auto& [key, value] : finding.items()) keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"file", "line", "column", "path", "reason", "kind"}));
        EXPECT_EQ(finding["file"], "faulty.xml");
        EXPECT_EQ(text_lines[i], "faulty.xml:" + finding["line"].dump() + ":" + finding["column"].dump() +
                                     ": [Element '" + finding["path"].get<std::string>() + "'] -> " +
                                     finding["reason"].get<std::string>());
    }
    EXPECT_EQ(objects[2], Json::parse(R"({"file":"faulty.xml","kind":"summary","release":"9.1.0","findings":2,)"
                                      R"("schema":1,"content":1,"error":0})"));
    EXPECT_EQ(objects[3], Json::parse(R"({"file":"clean.xml","kind":"summary","release":"9.1.0","findings":0,)"
                                      R"("schema":0,"content":0,"error":0})"));
    EXPECT_EQ(objects[4]["path"], "");
    EXPECT_TRUE(objects[5]["release"].is_null());
}

// The properties SARIF 2.1.0 requires of the log, its run and its results,
// and those code-scanning pages need to show a result in place.
void expect_required_sarif_properties(const Json& log, std::size_t results) {
    EXPECT_EQ(log["version"], "2.1.0");
    ASSERT_EQ(log["runs"].size(), 1u);
    const Json& run = log["runs"][0];
    EXPECT_EQ(run["tool"]["driver"]["name"], "calyra");
    std::vector<std::string> rule_ids;
    for (const auto& rule : run["tool"]["driver"]["rules"]) rule_ids.push_back(rule["id"].get<std::string>());
    EXPECT_EQ(rule_ids, (std::vector<std::string>{"schema", "content", "error"}));
    ASSERT_EQ(run["results"].size(), results);
    for (const auto& result : run["results"]) {
        ASSERT_TRUE(result["message"]["text"].is_string()) << result;
        const std::string id = result["ruleId"].get<std::string>();
        EXPECT_EQ(rule_ids.at(result["ruleIndex"].get<std::size_t>()), id) << result;
        const Json& physical = result["locations"][0]["physicalLocation"];
        EXPECT_TRUE(physical["artifactLocation"]["uri"].is_string()) << result;
        if (physical.contains("region")) {
            EXPECT_GE(physical["region"]["startLine"].get<int>(), 1) << result;
        }
    }
}

TEST_F(CheckCommand, SarifLogNamesRulesAndPlacesEveryResult) {
    work.write("dir with space/faulty.xml", faulty);
    work.write("broken.xml", replaced(clean, "</dcc:count>", "</dcc:cont>"));
    auto result = run({"dir with space", "broken.xml", "-f", "sarif", "-o", "log.sarif"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    const std::string text = testing::read_file(work / "log.sarif");
    const Json log = Json::parse(text);
    expect_required_sarif_properties(log, 3);

    const Json& results = log["runs"][0]["results"];
    EXPECT_EQ(results[0]["ruleId"], "schema");
    EXPECT_EQ(results[1]["ruleId"], "content");
    EXPECT_EQ(results[2]["ruleId"], "error");
    const Json& location = results[1]["locations"][0];
    EXPECT_EQ(location["physicalLocation"]["artifactLocation"]["uri"], "dir%20with%20space/faulty.xml");
    EXPECT_EQ(location["logicalLocations"][0]["fullyQualifiedName"], kRoot + "/dcc:receiptDate");
    const Json& region = location["physicalLocation"]["region"];
    EXPECT_TRUE(points_at_element(faulty, region["startLine"], region["startColumn"], kRoot + "/dcc:receiptDate"));
    EXPECT_EQ(results[1]["message"]["text"],
              "[Element '" + kRoot + "/dcc:receiptDate'] -> Provided date 2999-01-01 points to the future.");

    // A clean run is a log without results.
    work.write("clean.xml", clean);
    expect_required_sarif_properties(Json::parse(run({"clean.xml", "-f", "sarif"}).out), 0);

    // The SARIF Multitool's validator, where the setup could install it.
    const char* multitool = std::getenv("CALYRA_SARIF_MULTITOOL");
    if (!multitool || !*multitool) GTEST_SKIP() << "CALYRA_SARIF_MULTITOOL is not set (scripts/setup-sarif-validator)";
    auto validation = testing::run_program(multitool, {"validate", "log.sarif", "-o", "validation.sarif", "--quiet"},
                                           "", work.path(), {"DOTNET_SYSTEM_GLOBALIZATION_INVARIANT=1"});
    ASSERT_EQ(validation.status, 0) << validation.out << validation.err;
    const Json report = Json::parse(testing::read_file(work / "validation.sarif"));
    for (const auto& finding : report["runs"][0]["results"])
        EXPECT_NE(finding.value("level", "warning"), "error") << finding["message"].dump();
}

TEST_F(CheckCommand, OutputFileHoldsWhatStandardOutputWould) {
    work.write("faulty.xml", faulty);
    for (const char* format : {"text", "jsonl", "sarif"}) {
        auto printed = run({"faulty.xml", "-f", format});
        auto written = run({"faulty.xml", "-f", format, "-o", "report"});
        EXPECT_EQ(written.status, 1) << written.err;
        EXPECT_EQ(written.out, "");
        EXPECT_EQ(written.err, "");
        EXPECT_EQ(testing::read_file(work / "report"), printed.out) << format;
        fs::remove(work / "report");
    }
    // An output file that cannot be written fails the run and says why.
    work.write("taken", "");
    auto result = run({"faulty.xml", "-o", "taken/report"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err, "");
}

// The corpus certificates, and a copy of one with faults put in, each
// finding placed at its element in the file.
TEST_F(CheckCommand, CorpusFolderAndAFaultyCopy) {
    for (const char* version : {"3.1.1", "3.1.2"}) testing::lay_corpus_release(home / "Calyra" / version, version);
    const fs::path corpus = testing::certificates_dir();
    std::string copy = testing::read_file(corpus / "dcc_gp_temperature_typical_v12.xml");
    ASSERT_NE(copy.find("<dcc:countryCodeISO3166_1>DE<"), std::string::npos);
    copy = replaced(copy, "<dcc:countryCodeISO3166_1>DE<", "<dcc:countryCodeISO3166_1>Germany<");
    ASSERT_NE(copy.find("<si:unit>\\metre<"), std::string::npos);
    copy = replaced(copy, "<si:unit>\\metre<", "<si:unit>\\metr<");
    work.write("faulty/copy.xml", copy);

    auto result = run({corpus.string(), "faulty", "-j", "2"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
    std::size_t in_copy = 0;
    for (const auto& line : lines_of(result.out)) {
        auto parsed = parse_text_line(line);
        ASSERT_TRUE(parsed) << line;
        ASSERT_EQ(parsed->file, "faulty/copy.xml") << "a corpus certificate has findings: " << line;
        ++in_copy;
        std::string path = parsed->message.substr(10, parsed->message.find("'] -> ") - 10);
        EXPECT_TRUE(points_at_element(copy, parsed->line, parsed->column, path)) << line;
    }
    EXPECT_EQ(in_copy, 2u) << result.out;
}

}  // namespace
}  // namespace calyra
