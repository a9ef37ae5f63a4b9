// dcc-diff as a program: exit statuses, report forms and output files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/corpus_release.h"
#include "common/run_program.h"
#include "common/temp_dir.h"

namespace calyra::cli {
namespace {

using testing::read_file;

// Runs the built dcc-diff on pairs of certificates and checks its exit status, its standard output
// and the file it writes. SetUp keeps one published certificate in memory and stores it as a.xml.
// write_changed derives the other inputs from that text, so a pair differs just where a test
// edited it. The program runs inside the temporary directory, which is why the tests pass bare
// file names.
class DiffCommand : public ::testing::Test {
protected:
    void SetUp() override {
        original = read_file(testing::certificates_dir() / "dcc_gp_temperature_typical_v12.xml");
        work.write("a.xml", original);
    }

    testing::ProgramResult run(const std::vector<std::string>& args) {
        return testing::run_program(testing::built_program("dcc-diff"), args, "", work.path());
    }

    // The original with its first occurrence of `from` replaced by `to`.
    void write_changed(const std::string& name, const std::string& from, const std::string& to) {
        std::string text = original;
        auto at = text.find(from);
        // A fatal assertion returns from this helper alone. The calling test goes on without the
        // file, so its later checks fail as well.
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        work.write(name, text);
    }

    std::string original;
    testing::TempDir work;
};

TEST_F(DiffCommand, ExitStatusSaysWhetherTheCertificatesAgree) {
    // Each temperature is lowered by 273.15 along with its unit, so 306.248 kelvin becomes 33.098
    // degrees Celsius. The quantities are equal although both the numbers and the unit text
    // differ.
    write_changed("same-in-celsius.xml",
                  "<si:valueXMLList>306.248 373.121 448.253 523.319 593.154</si:valueXMLList>\n"
                  "\t\t\t\t\t\t\t\t\t\t<si:unitXMLList>\\kelvin</si:unitXMLList>",
                  "<si:valueXMLList>33.098 99.971 175.103 250.169 320.004</si:valueXMLList>\n"
                  "\t\t\t\t\t\t\t\t\t\t<si:unitXMLList>\\degreecelsius</si:unitXMLList>");
    write_changed("changed.xml", "306.248 373.121", "306.248 373.321");
    work.write("broken.xml", "<dcc:digitalCalibrationCertificate");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string in_out;
    };
    // Status 0 means agreement, 1 a difference, 2 a wrong command line and 3 an input that is
    // missing or not well-formed.
    const Case cases[] = {
        {{"a.xml", "a.xml"}, 0, "The certificates agree"},
        {{"a.xml", "same-in-celsius.xml"}, 0, "The certificates agree"},
        {{"a.xml", "changed.xml"}, 1, "value 2: 373.121 -> 373.321"},
        {{"a.xml"}, 2, ""},
        {{"a.xml", "a.xml", "-f", "csv"}, 2, ""},
        {{"a.xml", "missing.xml"}, 3, ""},
        {{"a.xml", "broken.xml"}, 3, ""},
        {{"--version"}, 0, "dcc-diff (Calyra) "},
    };
    for (const auto& c : cases) {
        auto result = run(c.args);
        EXPECT_EQ(result.status, c.status) << c.args.back() << result.err;
        EXPECT_NE(result.out.find(c.in_out), std::string::npos) << c.args.back() << result.out;
        if (c.status == 3) {
            EXPECT_TRUE(result.err.starts_with("dcc-diff: ")) << result.err;
        }
    }
}

TEST_F(DiffCommand, WritesTheJsonReportWholeToAFile) {
    write_changed("changed.xml", "306.248 373.121", "306.248 373.321");
    auto result = run({"a.xml", "changed.xml", "-f", "json", "-o", "report.json"});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, "");
    const std::string report = read_file(work / "report.json");
    EXPECT_TRUE(report.starts_with("{\n   \"agree\": false,")) << report;
    EXPECT_NE(report.find("\"part\": \"value\""), std::string::npos);
    EXPECT_NE(report.find("\"before\": \"373.121\""), std::string::npos);
    EXPECT_NE(report.find("\"matchedBy\": \"refType\""), std::string::npos);
    // Together with the check of the opening lines, this shows that the report was not cut short.
    EXPECT_TRUE(report.ends_with("}\n"));
}

}  // namespace
}  // namespace calyra::cli
