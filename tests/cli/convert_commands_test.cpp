// dcc2json and json2dcc as one-shot executables, each run in a temporary
// working folder with its schema cache in a temporary XDG_CACHE_HOME.

#include "cli/convert_commands.h"

#include <gtest/gtest.h>

#include "calyra/dcc_schema.h"
#include "common/corpus_release.h"
#include "common/run_program.h"
#include "common/temp_dir.h"

namespace calyra::cli {
namespace {

using testing::read_file;
using testing::TempDir;

const std::string kData = std::string(CALYRA_TEST_DATA) + "/conversion/";
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

class ConvertCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The conversion test release, laid out as the cache writes it.
        auto folder = cache.path() / "Calyra" / "8.2.0";
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(kData + "si.xsd", folder / "si.xsd");
        std::string main = read_file(kData + "dcc.xsd");
        const std::string location = "schemaLocation=\"si.xsd\"";
        main.replace(main.find(location), location.size(), "schemaLocation=\"" + (folder / "si.xsd").string() + "\"");
        cache.write("Calyra/8.2.0/dcc.xsd", main);
        work.write("cert.xml", read_file(kData + "certificate.xml"));
    }

    testing::ProgramResult run(const std::string& program, const std::vector<std::string>& args) {
        return testing::run_program(testing::built_program(program), args, "", work.path(),
                                    {"XDG_CACHE_HOME=" + cache.path().string()});
    }

    std::size_t files_in_work() const {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(work.path())) ++count;
        return count;
    }

    TempDir cache;
    TempDir work;
};

TEST_F(ConvertCommands, DccToJsonWritesBesideTheWorkingFolder) {
    auto result = run("dcc2json", {"cert.xml"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Data exported to \"cert.json\"\n");
    EXPECT_EQ(read_file(work / "cert.json"), read_file(kData + "certificate.json"));
}

TEST_F(ConvertCommands, JsonToDccWritesTheDeclarationLineAndTheDocument) {
    ASSERT_EQ(run("dcc2json", {"cert.xml"}).status, 0);
    auto result = run("json2dcc", {"cert.json", "-o", "back"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Data exported to \"back.xml\"\n");
    std::string written = read_file(work / "back.xml");
    ASSERT_TRUE(written.starts_with(kDeclaration));
    EXPECT_TRUE(written.substr(kDeclaration.size()).starts_with("<dcc:digitalCalibrationCertificate xmlns:dcc="));
    EXPECT_FALSE(written.ends_with("\n"));

    auto again = run("dcc2json", {"back.xml", "-o", "again.json"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_file(work / "again.json"), read_file(work / "cert.json"));
}

TEST_F(ConvertCommands, WritesIntoAnExistingOutputFolder) {
    std::filesystem::create_directory(work / "results");
    auto result = run("dcc2json", {"./cert.xml", "-o", "results//"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Data exported to \"results/cert.json\"\n");
    EXPECT_TRUE(std::filesystem::exists(work / "results" / "cert.json"));
}

TEST_F(ConvertCommands, ReadsNanAndInfinities) {
    work.write("values.json", R"({"@schemaVersion": "8.2.0",
        "dcc:administrativeData": {"dcc:name": {"dcc:content": ["n"]}, "dcc:receiptDate": "2024-01-01",
            "dcc:accredited": false, "dcc:itemCount": 1},
        "dcc:measurementResults": {"dcc:measurementResult": [{"dcc:name": {"dcc:content": ["m"]},
            "dcc:data": {"dcc:quantity": [{"si:real": {"si:value": NaN, "si:unit": "\\one"}},
                                          {"si:real": {"si:value": -Infinity, "si:unit": "\\one"}}]}}]}})");
    auto result = run("json2dcc", {"values.json"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::string written = read_file(work / "values.xml");
    EXPECT_NE(written.find("<si:value>NaN</si:value>"), std::string::npos);
    EXPECT_NE(written.find("<si:value>-INF</si:value>"), std::string::npos);
}

TEST_F(ConvertCommands, AFailedConversionLeavesTheOutputAlone) {
    std::string broken = read_file(work / "cert.xml");
    broken.replace(broken.find("<dcc:itemCount>0042"), 19, "<dcc:itemCount>many");
    work.write("broken.xml", broken);
    work.write("broken.json", "old content");
    auto result = run("dcc2json", {"broken.xml"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "The value 'many' of '/dcc:digitalCalibrationCertificate/dcc:administrativeData/"
                          "dcc:itemCount' is not an integer.\n");
    EXPECT_EQ(read_file(work / "broken.json"), "old content");
    EXPECT_EQ(files_in_work(), 3u);  // nothing left behind
}

TEST_F(ConvertCommands, ReportsFailuresWithTheirMessage) {
    work.write("fragment.xml", "<dcc:list>\n</dcc:list>\n");
    work.write("bare.json", "{\"dcc:administrativeData\": {}}");
    work.write("bad.json", "{\n  \"@schemaVersion\": \"8.2.0\",\n}");
    work.write("typed.json", "{\"@schemaVersion\": \"8.2.0\", \"dcc:administrativeData\": {\"dcc:itemCount\": \"x\"}}");
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {"dcc2json", {"cert.json"},
         "The provided input file \"cert.json\" is not a DCC file. All DCC files have the .xml extension."},
        {"json2dcc", {"cert.xml"}, "The provided input file \"cert.xml\" is not a JSON file."},
        {"dcc2json", {"missing.xml"}, "The input file \"missing.xml\" cannot be read."},
        {"dcc2json", {"fragment.xml"},
         "The document \"fragment.xml\" names no DCC release: it has no schemaVersion attribute, so there is no "
         "schema to convert it with."},
        {"json2dcc", {"bare.json"},
         "The JSON data names no DCC release: its top-level object has no text member \"@schemaVersion\", so there "
         "is no schema to convert it with."},
        {"json2dcc", {"bad.json"}, "Invalid JSON at line 3, column 1: Missing a name for object member."},
        {"json2dcc", {"typed.json"},
         "The key 'dcc:administrativeData/dcc:itemCount' must be an integer, not a string."},
        {"json2dcc", {"missing.json"}, "Cannot read the file 'missing.json': No such file or directory"},
    };
    for (const auto& c : cases) {
        auto result = run(c.program, c.args);
        EXPECT_EQ(result.status, 1) << c.args[0];
        EXPECT_EQ(result.err, c.message + "\n") << c.args[0];
        EXPECT_EQ(result.out, "") << c.args[0];
    }
}

TEST_F(ConvertCommands, AnOutputFolderThatDoesNotExistFailsAfterTheConversion) {
    auto result = run("dcc2json", {"cert.xml", "-o", "missing/out.json"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("missing/out.json"), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(work / "missing"));
}

TEST_F(ConvertCommands, HelpAndUsageErrorsExitLikeTheOptionParser) {
    auto help = run("dcc2json", {"-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: dcc2json [-h] [-o OUTPUT_PATH] [--no-cache] input_file")) << help.out;
    EXPECT_NE(help.out.find("Exports a DCC (.xml) file into a .json file."), std::string::npos);
    auto usage = run("json2dcc", {});
    EXPECT_EQ(usage.status, 2);
}

TEST_F(ConvertCommands, CorpusCertificatesRoundTripThroughTheExecutables) {
    if (testing::corpus_dir().empty()) GTEST_SKIP() << "CALYRA_CORPUS is not set";
    for (const char* version : {"3.1.1", "3.1.2"}) testing::lay_corpus_release(cache / "Calyra" / version, version);
    for (const char* name : {"dcc_gp_temperature_typical_v12.xml", "dcc_gp_temperature_simplified_v12.xml",
                             "dcc_gp_humidity_v1.0.xml"}) {
        work.write(name, read_file(testing::corpus_dir() / "dcc" / name));
        std::string stem = std::filesystem::path(name).stem().string();
        ASSERT_EQ(run("dcc2json", {name}).status, 0) << name;
        ASSERT_EQ(run("json2dcc", {stem + ".json", "-o", "back"}).status, 0) << name;
        ASSERT_EQ(run("dcc2json", {"back.xml", "-o", "back.json"}).status, 0) << name;
        EXPECT_EQ(read_file(work / "back.json"), read_file(work / (stem + ".json"))) << name;
    }
}

}  // namespace
}  // namespace calyra::cli
