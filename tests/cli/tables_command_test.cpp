// dcc-tables as a program: CSV, XLSX (read back with openpyxl) and JSON.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/corpus_release.h"
#include "common/run_program.h"
#include "common/temp_dir.h"

namespace calyra::cli {
namespace {

using testing::read_file;
namespace fs = std::filesystem;

// One table of two quantities: a list of values in °C with one expanded
// uncertainty and coverage factor for all, and a quantity whose name needs
// quoting in CSV; beside the list, a quantity that is in no table.
const char* const kCertificate =
    "<dcc:digitalCalibrationCertificate xmlns:dcc=\"https://ptb.de/dcc\" xmlns:si=\"https://ptb.de/si\" "
    "schemaVersion=\"3.3.0\"><dcc:measurementResults><dcc:measurementResult><dcc:results><dcc:result><dcc:data>"
    "<dcc:quantity><dcc:name><dcc:content lang=\"en\">Loose</dcc:content></dcc:name>"
    "<si:real><si:value>1</si:value><si:unit>\\one</si:unit></si:real></dcc:quantity>"
    "<dcc:list><dcc:quantity refType=\"basic_measuredValue\"><dcc:name><dcc:content lang=\"de\">Temperatur"
    "</dcc:content><dcc:content lang=\"en\">Temperature</dcc:content></dcc:name><si:realListXMLList>"
    "<si:valueXMLList>20.00 0.30 3.060E2</si:valueXMLList><si:unitXMLList>\\degreecelsius</si:unitXMLList>"
    "<si:expandedUncXMLList><si:uncertaintyXMLList>0.050</si:uncertaintyXMLList>"
    "<si:coverageFactorXMLList>2.0</si:coverageFactorXMLList><si:coverageProbabilityXMLList>0.95"
    "</si:coverageProbabilityXMLList></si:expandedUncXMLList></si:realListXMLList></dcc:quantity>"
    "<dcc:quantity><dcc:name><dcc:content lang=\"en\">Density, \"bulk\"</dcc:content></dcc:name>"
    "<si:realListXMLList><si:valueXMLList>1000.5 998</si:valueXMLList>"
    "<si:unitXMLList>\\kilogram\\metre\\tothe{-3}</si:unitXMLList></si:realListXMLList></dcc:quantity>"
    "</dcc:list></dcc:data></dcc:result></dcc:results></dcc:measurementResult></dcc:measurementResults>"
    "</dcc:digitalCalibrationCertificate>";

// Runs dcc-tables inside a temporary folder that holds the certificate. GoogleTest builds a new
// fixture for each test, so files written by one test are not seen by another, and relative paths
// such as "out" end up in that folder.
class TablesCommand : public ::testing::Test {
protected:
    void SetUp() override { work.write("cert.xml", kCertificate); }

    testing::ProgramResult run(const std::vector<std::string>& args) {
        return testing::run_program(testing::built_program("dcc-tables"), args, "", work.path());
    }

    testing::TempDir work;
};

TEST_F(TablesCommand, WritesCsvPerRfc4180WithNumbersAsWritten) {
    auto result = run({"cert.xml", "--lang", "en", "-o", "out"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The single uncertainty, factor and probability are repeated in each row. The second quantity
    // has two values against three in the first, so the last row ends in an empty cell. Its name
    // holds a comma and quotes, so the field is quoted and the inner quotes are doubled. The
    // literals are split before "C" because C is a hex digit and would be read as part of the \xB0
    // escape.
    EXPECT_EQ(read_file(work / "out/cert.table1.csv"),
              "Temperature [\xC2\xB0" "C],U(Temperature) [\xC2\xB0" "C],k(Temperature),p(Temperature),"
              "\"Density, \"\"bulk\"\" [kg\xC2\xB7m\xE2\x81\xBB\xC2\xB3]\"\r\n"
              "20.00,0.050,2.0,0.95,1000.5\r\n"
              "0.30,0.050,2.0,0.95,998\r\n"
              "3.060E2,0.050,2.0,0.95,\r\n");
    // The quantity outside the list must not open a table of its own.
    EXPECT_FALSE(fs::exists(work / "out/cert.table2.csv"));
    // Names in another language, and standard output.
    auto german = run({"cert.xml", "--lang", "de", "-o", "-"});
    // With "-o -" the table goes to standard output instead of a file, and --lang de picks the
    // German name for the heading.
    EXPECT_TRUE(german.out.starts_with("Temperatur [")) << german.out;
}

TEST_F(TablesCommand, WritesXlsxThatReadsBackWithTheWrittenDigits) {
    // Without -o the workbook is written as cert.xlsx in the working folder, which is where the
    // script below opens it.
    ASSERT_EQ(run({"cert.xml", "-f", "xlsx", "--lang", "en"}).status, 0);
    const std::string script =
        "import openpyxl\n"
        "sheet = openpyxl.load_workbook('cert.xlsx').worksheets[0]\n"
        "print(sheet.title)\n"
        "for row in sheet.iter_rows():\n"
        "    print('|'.join(f'{c.value!r}:{c.number_format}' for c in row))\n";
    work.write("read.py", script);
    auto read = testing::run_program("/usr/bin/python3", {"read.py"}, "", work.path());
    // Has to come before the assertion on the status, so that a missing Python module skips the
    // test while other script errors still fail it.
    if (read.status != 0 && read.err.find("No module named 'openpyxl'") != std::string::npos)
        GTEST_SKIP() << "python3-openpyxl is not installed (scripts/setup build installs it)";
    ASSERT_EQ(read.status, 0) << read.err;
    // A cell holds a number, and its format keeps the digits as written: 20.00 is read back as 20
    // with format 0.00, 3.060E2 as 306 with 0.000E+00, and 998 with 0. The cell without a value is
    // None.
    EXPECT_EQ(read.out,
              "Table 1\n"
              "'Temperature [\xC2\xB0" "C]':General|'U(Temperature) [\xC2\xB0" "C]':General|'k(Temperature)':General|"
              "'p(Temperature)':General|'Density, \"bulk\" [kg\xC2\xB7m\xE2\x81\xBB\xC2\xB3]':General\n"
              "20:0.00|0.05:0.000|2:0.0|0.95:0.00|1000.5:0.0\n"
              "0.3:0.00|0.05:0.000|2:0.0|0.95:0.00|998:0\n"
              "306:0.000E+00|0.05:0.000|2:0.0|0.95:0.00|None:General\n");
}

TEST_F(TablesCommand, WritesJsonWithNumbersAsWritten) {
    auto result = run({"cert.xml", "-f", "json", "-o", "-", "--lang", "en"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Numbers stand unquoted with their trailing zeros, 20.00 and not 20, so they must be copied
    // as text and not pass through a floating-point value. The match includes line breaks and
    // indentation, so it also fixes the layout.
    EXPECT_NE(result.out.find("\"rows\": [\n            [\n               20.00,\n               0.050,"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("3.060E2"), std::string::npos);
    EXPECT_NE(result.out.find("\"part\": \"coverage factor\""), std::string::npos);
}

TEST_F(TablesCommand, ExitStatuses) {
    // A start tag that is never closed, so the XML cannot be parsed.
    work.write("broken.xml", "<dcc:digitalCalibrationCertificate");
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Input that is missing or cannot be parsed gives 3, while wrong usage gives 2: an unknown
    // format or no file at all.
    const Case cases[] = {
        {{"missing.xml"}, 3}, {{"broken.xml"}, 3}, {{"cert.xml", "-f", "ods"}, 2}, {{"--version"}, 0}, {{}, 2},
    };
    for (const auto& c : cases) {
        auto result = run(c.args);
        // The last row has no arguments, so taking the first one unchecked would read past the end
        // of an empty vector.
        EXPECT_EQ(result.status, c.status) << (c.args.empty() ? "" : c.args[0]) << result.err;
    }
    // rfind from position 0 can match only at the start, so this tests the beginning of the text
    // and leaves the version number open.
    EXPECT_EQ(run({"--version"}).out.rfind("dcc-tables (Calyra) ", 0), 0u);
}

// The corpus certificates give their tables.
TEST_F(TablesCommand, CorpusCertificatesGiveTheirTables) {
    for (const auto& c : testing::CORPUS_CERTIFICATES) {
        work.write(c.file, read_file(testing::certificates_dir() / c.file));
        // The certificates share one output folder; their results are kept apart by the file name
        // without its extension.
        auto result = run({c.file, "-o", "corpus", "--lang", "en"});
        EXPECT_EQ(result.status, 0) << c.file << result.err;
        const std::string stem = fs::path(c.file).stem().string();
        // Checks only that a first table exists, not what it holds or how many follow.
        EXPECT_TRUE(fs::exists(work / "corpus" / (stem + ".table1.csv"))) << c.file;
    }
}

}  // namespace
}  // namespace calyra::cli
