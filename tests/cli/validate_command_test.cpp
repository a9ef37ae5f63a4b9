// dcc-validate, run as the one-shot executable with its cache root in a
// temporary XDG_CACHE_HOME holding the fixture release.
#include <gtest/gtest.h>

#include <fstream>

#include "common/corpus_release.h"
#include "common/run_program.h"
#include "common/schema_server.h"
#include "common/temp_dir.h"
#include "common/text_edits.h"

namespace calyra {
namespace {

using testing::replaced;

namespace fs = std::filesystem;

// Runs the built dcc-validate program as a child process and compares its standard output,
// standard error and exit status with exact or partial text. The fixture lays a small release
// 9.0.0 into a temporary cache root and writes one valid and one faulty document into a separate
// working folder, and the tests pass names relative to that folder. The corpus and practice tests
// do the same with published certificates and their own cache root. Status 0 means no errors or
// warnings only, 1 means errors found or input that could not be processed, and 2 means a misused
// command line.
const std::string kData = std::string(CALYRA_TEST_DATA) + "/schema/";
// Part of the exact output comparisons, so the width of 120 has to match what the program prints.
const std::string kRule = std::string(120, '=');
// Findings name an element by its path of prefixed names from the root; the tests append the last
// step, such as "/dcc:countryCode".
const std::string kCore = "/dcc:digitalCalibrationCertificate/dcc:administrativeData/dcc:coreData";

class ValidateCommand : public ::testing::Test {
protected:
    // The release must be complete before a test calls run(), because the program looks its
    // schemas up under the cache root.
    void SetUp() override {
        // The fixture schemas as the cache keeps release 9.0.0.
        fs::path release = home / "Calyra" / "9.0.0";
        // Neither copy_file nor ofstream creates parent folders, and the stream would fail without
        // a word.
        fs::create_directories(release);
        fs::copy_file(kData + "si.xsd", release / "si.xsd");
        // The import is rewritten to the absolute path of the copy beside it, so it resolves
        // inside the temporary cache. The stream is a temporary that closes at the end of the
        // statement, which puts the whole schema on disk before a program reads it.
        std::ofstream(release / "dcc.xsd") << replaced(testing::read_file(kData + "cert.xsd"),
                                                       "schemaLocation=\"si.xsd\"",
                                                       "schemaLocation=\"" + (release / "si.xsd").string() + "\"");
        valid = work.write("valid.xml", testing::read_file(kData + "cert_valid.xml"));
        // One fault breaks an enumeration and the other a date's range (month 13). Both keep the
        // document well-formed, so validation goes on and reports the two together.
        std::string two_faults = replaced(testing::read_file(kData + "cert_valid.xml"), ">DE<", ">XX<");
        two_faults = replaced(two_faults, "2023-05-01", "2023-13-01");
        faulty = work.write("faulty.xml", two_faults);
    }

    // Takes env by value so the cache root can be appended to the test's own settings. Running in
    // the work folder is what lets tests pass bare names such as "faulty.xml" and find their logs
    // there.
    testing::ProgramResult run(const std::vector<std::string>& args, std::vector<std::string> env = {}) const {
        env.push_back("XDG_CACHE_HOME=" + home.path().string());
        return testing::run_program(testing::built_program("dcc-validate"), args, "", work.path(), env);
    }

    // The program prints the resolved absolute path even for a relative argument, hence canonical,
    // which throws unless the file already exists.
    static std::string header(const fs::path& file) {
        return "\nValidating file \"" + fs::canonical(file).string() + "\"...\n" + kRule + "\n";
    }

    testing::TempDir home;
    testing::TempDir work;
    fs::path valid;
    fs::path faulty;
    // Kept in the order the program reports them and without line breaks, so each test can add the
    // breaks that the console or the log file calls for.
    const std::vector<std::string> fault_lines = {
        "[Element '" + kCore + "/dcc:countryCode'] -> value 'XX' is not one of the values the enumeration allows.",
        "[Element '" + kCore + "/dcc:beginPerformanceDate'] -> value '2023-13-01' is not valid: the month must lie "
        "between 1 and 12.",
    };
};

TEST_F(ValidateCommand, ValidFilePrintsHeaderAndNoErrors) {
    auto result = run({"valid.xml"});
    EXPECT_EQ(result.out, header(valid) + "No errors found!\n\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

TEST_F(ValidateCommand, ErrorsArePrintedOnePerLine) {
    auto result = run({"faulty.xml", "-m", "schema"});
    EXPECT_EQ(result.out, header(faulty) + "Found 2 error(s)\n" + fault_lines[0] + "\n" + fault_lines[1] + "\n\n");
    EXPECT_EQ(result.status, 1);
}

// With -o the console keeps the summary and a notice but not the lines. In the log the break
// stands only between lines, so two findings give one break.
TEST_F(ValidateCommand, LogFileHoldsTheLinesWithoutAFinalBreak) {
    auto result = run({"faulty.xml", "-o", "log.txt"});
    EXPECT_EQ(result.out, header(faulty) + "Found 2 error(s)\nErrors exported to file \"log.txt\"\n\n");
    EXPECT_EQ(testing::read_file(work / "log.txt"), fault_lines[0] + "\n" + fault_lines[1]);
    EXPECT_EQ(result.status, 1);

    // A run without findings still creates the log. Existence is checked on its own, so the empty
    // content below belongs to a file that was really made.
    result = run({"valid.xml", "--output=clean.txt"});
    EXPECT_EQ(result.out, header(valid) + "No errors found!\nErrors exported to file \"clean.txt\"\n\n");
    EXPECT_TRUE(fs::exists(work / "clean.txt"));
    EXPECT_EQ(testing::read_file(work / "clean.txt"), "");
    EXPECT_EQ(result.status, 0);
}

// The log is opened in a folder that does not exist. By then the header and count are out, but
// neither the export notice nor the closing blank line follows.
TEST_F(ValidateCommand, LogFileThatCannotBeWrittenFailsAfterTheSummary) {
    auto result = run({"faulty.xml", "-o", "no/such/folder/log.txt"});
    EXPECT_EQ(result.out, header(faulty) + "Found 2 error(s)\n");
    EXPECT_NE(result.err.find("no/such/folder/log.txt"), std::string::npos) << result.err;
    EXPECT_EQ(result.status, 1);
}

// The log can go to the program's own standard output, reached through /proc
// or /dev: it is written there after the summary, never replaced. Only
// /proc is tried as root (a rename there fails whatever happens); /dev/stdout
// runs as a user who could not replace it either.
TEST_F(ValidateCommand, LogToStandardOutput) {
    // No break ends the last finding, as in a log file, so the export notice continues on the same
    // line: "...between 1 and 12.Errors exported to file".
    const std::string expected = header(faulty) + "Found 2 error(s)\n" + fault_lines[0] + "\n" + fault_lines[1];
    auto result = run({"faulty.xml", "-o", "/proc/self/fd/1"});
    EXPECT_EQ(result.out, expected + "Errors exported to file \"/proc/self/fd/1\"\n\n");
    EXPECT_EQ(result.status, 1);

    // The skip comes after the /proc half, so that half is checked even where no such account
    // exists.
    const auto account = testing::unprivileged_account();
    if (!account) GTEST_SKIP() << "running as root, and there is no account 'nobody' to run as";
    // The other account must be able to enter the folders and read the schemas and documents.
    // Adding bits leaves the owner's rights as they are.
    for (const testing::TempDir* dir : {&home, &work}) {
        for (const auto& entry : fs::recursive_directory_iterator(dir->path()))
            fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
        // The iterator visits only what lies below the folder, so the folder itself needs its own
        // call.
        fs::permissions(dir->path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    }
    result = testing::run_program(testing::built_program("dcc-validate"), {"faulty.xml", "-o", "/dev/stdout"}, "",
                                  work.path(), {"XDG_CACHE_HOME=" + home.path().string()}, account);
    EXPECT_EQ(result.out, expected + "Errors exported to file \"/dev/stdout\"\n\n");
    EXPECT_EQ(result.status, 1);
}

// Input documents are read within CALYRA_MAX_INPUT_MB megabytes; endless
// devices and sparse files fail at once, a pipe is read as a file is.
// "-o -" prints the lines as they are printed without -o.
TEST_F(ValidateCommand, DashAsLogPrintsTheLines) {
    auto result = run({"faulty.xml", "-o", "-"});
    EXPECT_EQ(result.out, header(faulty) + "Found 2 error(s)\n" + fault_lines[0] + "\n" + fault_lines[1] + "\n\n");
    // A file of that name would mean the dash had been taken as a path.
    EXPECT_FALSE(fs::exists(work / "-"));
    EXPECT_EQ(result.status, 1);
}

// A name that names no file fails first, in every mode; a text with a tag
// is still the document itself.
TEST_F(ValidateCommand, AMissingFileIsReportedFirst) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // An existing path that is a folder gets its own message instead of "No such file".
    fs::create_directory(work / "folder");
    for (const Case& c : std::vector<Case>{
             {{"nosuch.xml"}, "No such file: nosuch.xml\n"},
             {{"nosuch.xml", "-m", "content"}, "No such file: nosuch.xml\n"},
             {{"missing/cert.xml", "-m", "full"}, "No such file: missing/cert.xml\n"},
             {{"folder"}, "The input file \"folder\" is a folder, not a file.\n"},
         }) {
        auto result = run(c.args);
        EXPECT_EQ(result.out, "") << c.args[0];
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, 1);
    }
    // Content mode needs no release, so this text passes here, while the same text in the default
    // mode fails for naming none.
    auto text = run({"<a/>", "-m", "content"});
    EXPECT_EQ(text.err, "");
    EXPECT_NE(text.out.find("No errors found!"), std::string::npos) << text.out;
    EXPECT_EQ(text.status, 0);
}

TEST_F(ValidateCommand, InputIsReadWithinTheBound) {
    const fs::path sparse = work.write("sparse.xml", "");
    // 1,100,000,000 bytes lie above 1024 MB even when a megabyte counts 1,048,576 bytes
    // (1,073,741,824 in all), and the file has no written data.
    fs::resize_file(sparse, 1'100'000'000);
    struct Case {
        std::string file;
        std::string bound;  // empty: the default
        std::string limit_text;
    };
    // The two devices never end, so a read without a bound would not return.
    for (const Case& c : {Case{"/dev/zero", "1", "1 MB"}, Case{"/dev/urandom", "2", "2 MB"},
                          Case{"sparse.xml", "", "1024 MB"}}) {
        SCOPED_TRACE(c.file);
        // For the sparse file the variable is set but empty, which has to give the default of 1024
        // MB, as leaving it out would.
        auto result = run({c.file}, {"CALYRA_MAX_INPUT_MB=" + c.bound});
        EXPECT_EQ(result.err, "The file '" + c.file + "' is larger than " + c.limit_text +
                                  ", the most an input document may hold (setting CALYRA_MAX_INPUT_MB).\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 1);
    }

    // The shell returns the status of the last command in the pipeline, so piped.status is that of
    // dcc-validate and not of cat.
    auto piped = testing::run_program("/bin/sh", {"-c", "cat valid.xml | " + testing::built_program("dcc-validate") +
                                                            " /dev/stdin"},
                                      "", work.path(), {"XDG_CACHE_HOME=" + home.path().string()});
    EXPECT_NE(piped.out.find("No errors found!"), std::string::npos) << piped.out << piped.err;
    EXPECT_EQ(piped.status, 0);
}

TEST_F(ValidateCommand, VersionOptionOverridesTheDocument) {
    // The cache holds no release 7.7.7, so the run finds its schemas there only if -v takes
    // precedence over the attribute.
    work.write("other.xml", replaced(testing::read_file(kData + "cert_valid.xml"), "schemaVersion=\"9.0.0\"",
                                     "schemaVersion=\"7.7.7\""));
    auto result = run({"other.xml", "-v", "9.0.0"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The document's own schemaVersion attribute is still checked by the schema.
    EXPECT_EQ(result.out, header(work / "other.xml") + "No errors found!\n\n");

    // The leading "v" is refused although the document itself names a usable release; a bad option
    // does not fall back to the attribute.
    result = run({"valid.xml", "-v", "v9.0.0"});
    EXPECT_EQ(result.err, "The provided version does not match the structure 'X.Y.Z' or 'X.Y.Z-modifier'.\n");
    EXPECT_EQ(result.status, 1);
}

TEST_F(ValidateCommand, SourceWithoutReleaseSaysHowToGiveOne) {
    work.write("unversioned.xml", replaced(testing::read_file(kData + "cert_valid.xml"), "schemaVersion=\"9.0.0\"", ""));
    for (const char* name : {"unversioned.xml", "<a/>"}) {
        auto result = run({name});
        EXPECT_NE(result.err.find("names no release"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("-v"), std::string::npos) << result.err;
        EXPECT_EQ(result.status, 1);
    }
    // A text with a tag is the document itself, and the message says so.
    auto text = run({"<a/>"});
    // The header is already out when the missing release is noticed, with a placeholder where a
    // file's path would stand.
    EXPECT_EQ(text.out, "\nValidating file \"<No File>\"...\n" + kRule + "\n");
    EXPECT_NE(text.err.find("could not be read as a file"), std::string::npos);
    // A name that names no file says so before anything else.
    auto missing = run({"missing.xml"});
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "No such file: missing.xml\n");
    // With -v the release is known, so this failure comes from validation itself.
    EXPECT_EQ(run({"unversioned.xml", "-v", "9.0.0"}).status, 1);  // the schema requires the attribute
}

TEST_F(ValidateCommand, MalformedFileFailsNamingLineAndColumn) {
    work.write("broken.xml", replaced(testing::read_file(kData + "cert_valid.xml"), "</dcc:coreData>", ""));
    auto result = run({"broken.xml"});
    EXPECT_NE(result.err.find("not well-formed"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("line "), std::string::npos) << result.err;
    EXPECT_EQ(result.status, 1);
}

TEST_F(ValidateCommand, UsageErrors) {
    // No input, a mode in the wrong case (names are case-sensitive) and an unknown option. Each
    // ends with status 2, which sets misuse apart from a document that fails.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"valid.xml", "-m", "FULL"}, {"valid.xml", "--bogus"}}) {
        auto result = run(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find("usage: dcc-validate"), std::string::npos);
        EXPECT_EQ(result.out, "");
    }
    // Help that was asked for goes to standard output with status 0, while the usage text of a
    // mistake goes to standard error.
    auto help = run({"-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Validation tool to check a DCC file complies"), std::string::npos);
}

TEST_F(ValidateCommand, IgnoreCacheFetchesFromTheReleaseUrl) {
    testing::SchemaServer server;
    // The published release also allows the country code XX; the cached one does not.
    server.serve("/dcc/v9.0.0/dcc.xsd", replaced(testing::read_file(kData + "cert.xsd"), "<xs:enumeration value=\"DE\"/>",
                                                 "<xs:enumeration value=\"DE\"/><xs:enumeration value=\"XX\"/>"));
    // The served dcc.xsd keeps its relative import of si.xsd, which resolves against the release
    // address, so this file has to be served beside it.
    server.serve("/dcc/v9.0.0/si.xsd", testing::read_file(kData + "si.xsd"));
    // {version} is filled with the document's release, giving /dcc/v9.0.0/dcc.xsd for 9.0.0.
    const std::vector<std::string> env = {"CALYRA_DCC_RELEASE_URL=" + server.url("/dcc/v{version}/dcc.xsd")};
    work.write("xx.xml", replaced(testing::read_file(kData + "cert_valid.xml"), ">DE<", ">XX<"));
    auto fetched = run({"xx.xml", "--ignore-cache"}, env);
    EXPECT_EQ(fetched.status, 0) << fetched.out << fetched.err;
    // Without the option the cached schema still refuses XX, so the fetch must not have replaced
    // the cached copy.
    EXPECT_EQ(run({"xx.xml"}, env).status, 1);
}

TEST_F(ValidateCommand, RunsInTheShell) {
    auto result = testing::run_program(testing::built_program("calyra"), {}, "dcc-validate faulty.xml\nexit\n",
                                       work.path(), {"XDG_CACHE_HOME=" + home.path().string()});
    EXPECT_NE(result.out.find("Found 2 error(s)\n" + fault_lines[0]), std::string::npos) << result.out;
    // The shell's own status stays 0 after a command in it has found errors.
    EXPECT_EQ(result.status, 0);
}

TEST(ValidateCorpus, EveryCertificateHasNoErrors) {
    testing::TempDir home;
    // Each certificate is checked against the release it names, so both releases must be in the
    // cache.
    for (const char* version : {"3.1.1", "3.1.2"}) testing::lay_corpus_release(home / "Calyra" / version, version);
    for (const auto& entry : fs::directory_iterator(testing::certificates_dir())) {
        auto result = testing::run_program(testing::built_program("dcc-validate"), {entry.path().string()}, "", {},
                                           {"XDG_CACHE_HOME=" + home.path().string()});
        EXPECT_EQ(result.out, "\nValidating file \"" + fs::canonical(entry.path()).string() + "\"...\n" + kRule +
                                  "\nNo errors found!\n\n");
        EXPECT_EQ(result.status, 0) << result.err;
    }
}

TEST(ValidateCorpus, FaultyCopyExportsItsLines) {
    testing::TempDir home, work;
    testing::lay_corpus_release(home / "Calyra" / "3.1.2", "3.1.2");
    std::string text = testing::read_file(testing::certificates_dir() / "dcc_gp_humidity_v1.0.xml");
    // 1957 is not a leap year, so day 30 in February is reported against the range 1 to 28.
    text = replaced(text, "<dcc:beginPerformanceDate>1957-08-13<", "<dcc:beginPerformanceDate>1957-02-30<");
    text = replaced(text, "<dcc:performanceLocation>laboratory<", "<dcc:performanceLocation>moon<");
    work.write("faulty.xml", text);
    auto result = testing::run_program(testing::built_program("dcc-validate"), {"faulty.xml", "-o", "log.txt"}, "",
                                       work.path(), {"XDG_CACHE_HOME=" + home.path().string()});
    EXPECT_EQ(result.out, "\nValidating file \"" + fs::canonical(work / "faulty.xml").string() + "\"...\n" + kRule +
                              "\nFound 2 error(s)\nErrors exported to file \"log.txt\"\n\n");
    // The date precedes the location in the document, and the findings keep that order.
    EXPECT_EQ(testing::read_file(work / "log.txt"),
              "[Element '" + kCore + "/dcc:beginPerformanceDate'] -> value '1957-02-30' is not valid: the day must "
              "lie between 1 and 28.\n[Element '" + kCore + "/dcc:performanceLocation'] -> value 'moon' is not one "
              "of the values the enumeration allows.");
    EXPECT_EQ(result.status, 1);
}


// The good-practice rules on variants of a corpus certificate: each mode
// prints its own lines, schema, then content, then good-practice, and the
// summary counts them all; warnings alone leave the status 0.
struct PracticeModeCase {
    const char* mode;
    std::vector<std::size_t> lines;  // of the variant's lines below, in order
    int status;
};

TEST(ValidatePractice, ModesPrintTheirLinesInOrder) {
    testing::TempDir home, work;
    testing::lay_corpus_release(home / "Calyra" / "3.1.1", "3.1.1");
    std::string text = testing::read_file(testing::certificates_dir() / "dcc_gp_temperature_typical_v12.xml");
    // A well-formed date that the schema accepts: content mode objects that it lies in the future,
    // practice mode that it lies after the end date.
    text = replaced(text, "<dcc:beginPerformanceDate>1957-08-13<", "<dcc:beginPerformanceDate>2999-08-14<");
    text = replaced(text, "<dcc:performanceLocation>laboratory<", "<dcc:performanceLocation>moon<");
    work.write("three.xml", text);
    // Index 0 comes from the schema, 1 from the content checks and 2 from the good-practice rules;
    // the cases below refer to these positions.
    const std::vector<std::string> lines = {
        "[Element '" + kCore + "/dcc:performanceLocation'] -> value 'moon' is not one of the values the enumeration "
        "allows.",
        "[Element '" + kCore + "/dcc:beginPerformanceDate'] -> Provided date 2999-08-14 points to the future.",
        "[Element '" + kCore + "/dcc:beginPerformanceDate'] -> beginPerformanceDate '2999-08-14' lies after "
        "endPerformanceDate '1957-08-13'. [DCC-DATES]",
    };
    // "full" joins schema and content only; "all" adds the good-practice line.
    const PracticeModeCase cases[] = {
        {"schema", {0}, 1}, {"content", {1}, 1}, {"full", {0, 1}, 1}, {"practice", {2}, 1}, {"all", {0, 1, 2}, 1},
    };
    for (const auto& [mode, expected, status] : cases) {
        SCOPED_TRACE(mode);
        auto result = testing::run_program(testing::built_program("dcc-validate"), {"three.xml", "-m", mode}, "",
                                           work.path(), {"XDG_CACHE_HOME=" + home.path().string()});
        std::string printed = "Found " + std::to_string(expected.size()) + " error(s)\n";
        for (std::size_t line : expected) printed += lines[line] + "\n";
        EXPECT_EQ(result.out, "\nValidating file \"" + fs::canonical(work / "three.xml").string() + "\"...\n" +
                                  kRule + "\n" + printed + "\n");
        EXPECT_EQ(result.status, status) << result.err;
    }

    // A warning alone is printed and counted, and leaves the status 0.
    text = testing::read_file(testing::certificates_dir() / "dcc_gp_temperature_typical_v12.xml");
    // The receipt date is one day after the end date of 1957-08-13, which breaks a rule that only
    // warns.
    work.write("received.xml", replaced(text, "<dcc:beginPerformanceDate>",
                                        "<dcc:receiptDate>1957-08-14</dcc:receiptDate><dcc:beginPerformanceDate>"));
    for (const char* mode : {"practice", "all"}) {
        auto result = testing::run_program(testing::built_program("dcc-validate"),
                                           {"received.xml", "-m", mode, "-o", "log.txt"}, "", work.path(),
                                           {"XDG_CACHE_HOME=" + home.path().string()});
        EXPECT_NE(result.out.find("Found 1 error(s)\n"), std::string::npos) << mode << result.out;
        // Both modes write the same log.txt, so equality with a single line also shows that the
        // second run replaces the log instead of appending.
        EXPECT_EQ(testing::read_file(work / "log.txt"),
                  "[Element '" + kCore + "/dcc:receiptDate'] -> receiptDate '1957-08-14' lies after "
                  "endPerformanceDate '1957-08-13'. [DCC-RECEIPT-DATE]");
        EXPECT_EQ(result.status, 0) << mode;
    }
    // Full mode leaves the good-practice rules out, so the same document has nothing to report.
    EXPECT_NE(testing::run_program(testing::built_program("dcc-validate"), {"received.xml", "-m", "full"}, "",
                                   work.path(), {"XDG_CACHE_HOME=" + home.path().string()})
                  .out.find("No errors found!"),
              std::string::npos);
}

}  // namespace
}  // namespace calyra
