// dcc-validate in the content and full modes, run as the one-shot executable
// and in the shell, with the cache root in a temporary XDG_CACHE_HOME that
// holds a small fixture release (and the releases of the published
// certificates).
#include <gtest/gtest.h>

#include <fstream>

#include "common/corpus_release.h"
#include "common/run_program.h"
#include "common/temp_dir.h"
#include "common/text_edits.h"

namespace calyra {
namespace {

using testing::replaced;

namespace fs = std::filesystem;

const std::string kData = std::string(CALYRA_TEST_DATA) + "/content/";
const std::string kRule = std::string(120, '=');
const std::string kRoot = "/dcc:digitalCalibrationCertificate";
const std::string kFutureLine = "[Element '" + kRoot + "/dcc:receiptDate'] -> Provided date 2999-01-01 points to the future.";

class ValidateContent : public ::testing::Test {
protected:
    void SetUp() override {
        fs::path release = home / "Calyra" / "9.1.0";
        fs::create_directories(release);
        fs::copy_file(kData + "dcc.xsd", release / "dcc.xsd");
        certificate = testing::read_file(kData + "cert.xml");
    }

    // Writes `text` as `name` into the working folder and returns its header.
    std::string write(const std::string& name, const std::string& text) const {
        auto path = work.write(name, text);
        return "\nValidating file \"" + fs::canonical(path).string() + "\"...\n" + kRule + "\n";
    }

    testing::ProgramResult run(const std::string& program, const std::vector<std::string>& args,
                               const std::string& input = "") const {
        // No schema may come from anywhere but the cache: the release address
        // points at a port nobody listens on.
        std::vector<std::string> env{"XDG_CACHE_HOME=" + home.path().string(),
                                     "CALYRA_DCC_RELEASE_URL=http://127.0.0.1:9/dcc/v{version}/dcc.xsd"};
        return testing::run_program(testing::built_program(program), args, input, work.path(), env);
    }

    testing::TempDir home;
    testing::TempDir work;
    std::string certificate;
};

TEST_F(ValidateContent, CleanCertificateInEveryMode) {
    std::string header = write("cert.xml", certificate);
    for (const char* mode : {"schema", "content", "full"}) {
        auto result = run("dcc-validate", {"cert.xml", "-m", mode});
        EXPECT_EQ(result.out, header + "No errors found!\n\n") << mode;
        EXPECT_EQ(result.err, "") << mode;
        EXPECT_EQ(result.status, 0) << mode;
    }
}

TEST_F(ValidateContent, FullModeCountsSchemaFindingsFirstThenContent) {
    std::string faulty = replaced(certificate, "<dcc:count>2</dcc:count>", "<dcc:count>two</dcc:count><dcc:count>x</dcc:count>");
    faulty = replaced(faulty, "2023-05-01", "2999-01-01");
    std::string header = write("faulty.xml", faulty);

    auto result = run("dcc-validate", {"faulty.xml", "-m", "full"});
    EXPECT_EQ(result.status, 1);
    ASSERT_EQ(result.out.rfind(header + "Found 3 error(s)\n", 0), 0u) << result.out;
    std::string lines = result.out.substr(header.size() + std::string("Found 3 error(s)\n").size());
    // The two schema findings, in document order, whatever the processor's wording.
    auto first_end = lines.find('\n');
    auto second_end = lines.find('\n', first_end + 1);
    EXPECT_NE(lines.substr(0, first_end).find("dcc:count"), std::string::npos) << lines;
    EXPECT_NE(lines.substr(0, first_end).find("'two'"), std::string::npos) << lines;
    EXPECT_NE(lines.substr(first_end + 1, second_end - first_end - 1).find("'x'"), std::string::npos) << lines;
    EXPECT_EQ(lines.substr(second_end + 1), kFutureLine + "\n\n");

    // The same count with the lines in the log file.
    result = run("dcc-validate", {"faulty.xml", "--mode=full", "-o", "log.txt"});
    EXPECT_EQ(result.out, header + "Found 3 error(s)\nErrors exported to file \"log.txt\"\n\n");
    std::string log = testing::read_file(work / "log.txt");
    EXPECT_EQ(log.substr(log.rfind('\n') + 1), kFutureLine);

    result = run("dcc-validate", {"faulty.xml", "-m", "content"});
    EXPECT_EQ(result.out, header + "Found 1 error(s)\n" + kFutureLine + "\n\n");
}

TEST_F(ValidateContent, ContentFindingsOfEveryCheckInOrder) {
    std::string faulty = replaced(certificate, "2023-05-01", "01.05.2023");
    faulty = replaced(faulty, "\\metre\\per\\second", "\\metr");
    faulty = replaced(faulty, "index=\"0\"", "index=\"1\"");
    std::string header = write("faulty.xml", faulty);
    auto result = run("dcc-validate", {"faulty.xml", "-m", "content"});
    EXPECT_EQ(result.out,
              header + "Found 3 error(s)\n" +
                  "[Element '" + kRoot +
                  "/dcc:receiptDate'] -> The value '01.05.2023' is not an ISO 8601 date such as 2024-05-31, "
                  "20240531, 2024-W22-5 or 2024-05-31T14:30:00+02:00.\n"
                  "[Element '" + kRoot +
                  "/dcc:unit'] -> The identifier \u00abmetr\u00bb does not match any D-SI units! Did you mean one "
                  "of these \u00ab\\metre\u00bb?\n"
                  "[Element '" + kRoot +
                  "/dcc:list'] -> Table indexes should start at 0, but the initial index found was 1.\n\n");
    // The unit warning is a finding only: no diagnostic repeats it.
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
}

TEST_F(ValidateContent, ContentModeNeedsNoReleaseAndNoSchema) {
    std::string header = write("bare.xml", "<dcc:list tableDimension=\"2\"><dcc:quantity index=\"0\"/></dcc:list>");
    // Neither a schemaVersion nor a usable -v: content mode builds no schema object.
    auto result = run("dcc-validate", {"bare.xml", "-m", "content", "-v", "v0", "--ignore-cache"});
    EXPECT_EQ(result.out, header + "Found 1 error(s)\n[Element '/dcc:list'] -> The number of declared dimensions at "
                                   "the table (2) and the number of found quantity indexes (1) do not match.\n\n");
    EXPECT_EQ(result.status, 1);
}

TEST_F(ValidateContent, TextThatIsNotXmlEndsTheCommand) {
    auto result = run("dcc-validate", {"x<y", "-m", "content"});
    EXPECT_EQ(result.out, "\nValidating file \"<No File>\"...\n" + kRule + "\n");
    // The same note as in schema mode tells why the name became the text.
    EXPECT_EQ(result.err, "The XML text is not well-formed: line 1, column 1: invalid document structure. Note that "
                          "the argument could not be read as a file and was taken as the DCC text itself.\n");
    EXPECT_EQ(result.status, 1);

    result = run("dcc-validate", {"missing.xml", "-m", "content"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "No such file: missing.xml\n");
    EXPECT_EQ(result.status, 1);

    write("broken.xml", replaced(certificate, "</dcc:count>", "</dcc:cont>"));
    result = run("dcc-validate", {"broken.xml", "-m", "full"});
    EXPECT_NE(result.err.find("line 4"), std::string::npos) << result.err;
    EXPECT_EQ(result.status, 1);
}

TEST_F(ValidateContent, ShellRunsBothModesAndGoesOn) {
    std::string faulty = replaced(certificate, "2023-05-01", "2999-01-01");
    write("faulty.xml", faulty);
    auto result = run("calyra", {}, "dcc-validate faulty.xml -m content\ndcc-validate faulty.xml -m FULL\n"
                                    "DCC-VALIDATE faulty.xml -m full\nexit\n");
    EXPECT_EQ(result.status, 0) << result.err;
    // Content, then the refused upper-case mode, then full.
    auto first = result.out.find("Found 1 error(s)\n" + kFutureLine + "\n");
    ASSERT_NE(first, std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Found 1 error(s)\n" + kFutureLine + "\n", first + 1), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("FULL"), std::string::npos) << result.err;
}

// Full mode on the published certificates, with the corpus schemas laid out
// as the cache keeps them. They are schema-valid and their contents are
// correct: dates in the past, single D-SI units (also in the XML lists), and
// tables that declare no dimension.
TEST_F(ValidateContent, FullModeOnTheCorpus) {
    for (const char* version : {"3.1.1", "3.1.2"}) testing::lay_corpus_release(home / "Calyra" / version, version);
    for (const char* name : {"dcc_gp_temperature_typical_v12.xml", "dcc_gp_temperature_simplified_v12.xml",
                             "dcc_gp_humidity_v1.0.xml"}) {
        fs::path file = testing::certificates_dir() / name;
        auto result = run("dcc-validate", {file.string(), "-m", "full"});
        EXPECT_EQ(result.out, "\nValidating file \"" + fs::canonical(file).string() + "\"...\n" + kRule +
                                  "\nNo errors found!\n\n")
            << name;
        EXPECT_EQ(result.err, "") << name;
        EXPECT_EQ(result.status, 0) << name;
    }
}

}  // namespace
}  // namespace calyra
