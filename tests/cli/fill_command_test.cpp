// dcc-fill as a program: a published certificate as the template, CSV
// tables as the data; filled certificates are validated before writing.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/corpus_release.h"
#include "common/offline_runs.h"
#include "common/run_program.h"
#include "common/temp_dir.h"

namespace calyra::cli {
namespace {

using testing::read_file;
namespace fs = std::filesystem;

// Turns a published certificate into templates by putting placeholders in place of some values,
// then fills them from CSV files with the built dcc-fill. The tests cover one certificate per row,
// one certificate from a whole table, and data or command lines that must be refused. They compare
// exit status, messages and the files left in the working directory. The replacing helper changes
// the first match only and returns the text unchanged when there is none, so a template whose
// source text has changed would silently lack its placeholder.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The working directory and the offline launcher come from OfflineRuns, so the tests write their
// inputs where the program will run.
class FillCommand : public ::testing::Test, protected testing::OfflineRuns {
protected:
    void SetUp() override {
        std::string text = read_file(testing::certificates_dir() / "dcc_gp_temperature_simplified_v12.xml");
        text = replaced(text, "GP_DCC_temperature_minimal_1.2", "{{Certificate}}");
        text = replaced(text, "string-manufacturer-item", "{{Serial}}");
        text = replaced(text, "<si:uncertaintyXMLList>0.061<", "<si:uncertaintyXMLList>{{U}}<");
        work.write("one.xml", text);
        // This template builds on the one before, so it holds the three single placeholders and
        // also one that takes a column. The brackets in {{Error[]}} mark the latter.
        work.write("table.xml", replaced(text, "0.072 0.089 0.107 -0.009 -0.084", "{{Error[]}}"));
    }

    testing::ProgramResult run(const std::vector<std::string>& args) { return run_offline("dcc-fill", args); }
};

TEST_F(FillCommand, OneCertificatePerRowAndNothingForABadRow) {
    // Row 1 holds characters that XML must escape, and row 2 has a word where a number belongs.
    // The bad row keeps its number, so the third row is still written as one-3.xml.
    work.write("rows.csv",
               "Certificate,Serial,U\r\n"
               "C-1,\"SN <&> 1\",0.060\r\n"
               "C-2,SN 2,many\r\n"
               "C-3,SN 3,0.0610\r\n");
    auto result = run({"one.xml", "rows.csv", "-o", "out"});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.out.find("row 1: written \"out/one-1.xml\""), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("row 2, column 'U': "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("2 of 3 certificate(s) written."), std::string::npos) << result.out;
    EXPECT_FALSE(fs::exists(work / "out/one-2.xml"));
    const std::string first = read_file(work / "out/one-1.xml");
    EXPECT_NE(first.find("<dcc:uniqueIdentifier>C-1</dcc:uniqueIdentifier>"), std::string::npos);
    EXPECT_NE(first.find("SN &lt;&amp;&gt; 1"), std::string::npos);
    EXPECT_NE(read_file(work / "out/one-3.xml").find(">0.0610<"), std::string::npos);  // the CSV's spelling
}

TEST_F(FillCommand, TableFormFillsListsFromWholeColumns) {
    // The first three columns repeat the same value in all five rows, as single placeholders need
    // in table form. Only Error varies, and its cells become the list in row order.
    work.write("table.csv",
               "Certificate,Serial,U,Error\r\n"
               "T-1,SN,0.061,0.070\r\nT-1,SN,0.061,0.090\r\nT-1,SN,0.061,0.100\r\nT-1,SN,0.061,-0.010\r\n"
               "T-1,SN,0.061,-0.080\r\n");
    auto result = run({"table.xml", "table.csv", "--table", "-o", "-"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("<si:valueXMLList>0.070 0.090 0.100 -0.010 -0.080</si:valueXMLList>"),
              std::string::npos);
    // With "-o -" the certificate takes standard output, so the summary moves to standard error.
    EXPECT_NE(result.err.find("1 of 1 certificate(s) written."), std::string::npos) << result.err;
}

TEST_F(FillCommand, RefusesWhatWouldLeaveAPlaceholderOrAListWrong) {
    work.write("rows.csv", "Certificate,Serial,U\r\nC-1,SN,0.06\r\n");
    // The cell "1 2" would turn into two entries of a list, and the list would no longer have one
    // entry per row.
    work.write("spaced.csv", "Certificate,Serial,U,Error\r\nT,S,0.06,1 2\r\n");
    work.write("varying.csv", "Certificate,Serial,U,Error\r\nT,S,0.06,1\r\nT2,S,0.06,2\r\n");
    work.write("bad.csv", "Certificate,Serial\r\n\"open\r\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;  // on standard output or error
    };
    const Case cases[] = {
        {{"table.xml", "rows.csv", "--table"}, 1, "{{Error[]}} names no column"},
        {{"table.xml", "spaced.csv"}, 1, "takes a whole column: make one certificate of the table with --table"},
        {{"table.xml", "spaced.csv", "--table"}, 1, "row 1, column 'Error': holds white space"},
        {{"table.xml", "varying.csv", "--table"}, 1, "row 2, column 'Certificate': differs from row 1"},
        {{"one.xml", "bad.csv"}, 3, "cannot be read as CSV"},
        {{"one.xml", "missing.csv"}, 3, "missing.csv"},
        {{"one.xml"}, 2, "required"},
    };
    for (const auto& c : cases) {
        auto result = run(c.args);
        EXPECT_EQ(result.status, c.status) << c.args[1] << result.out << result.err;
        EXPECT_NE((result.out + result.err).find(c.message), std::string::npos) << result.out << result.err;
    }
    EXPECT_FALSE(fs::exists(work / "table-filled.xml"));
}

}  // namespace
}  // namespace calyra::cli
