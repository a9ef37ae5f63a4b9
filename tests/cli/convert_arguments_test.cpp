/*
 * Checks how the words of a convert command line decide the output path, without converting a
 * file. Words go through output_for, which parses them and hands the result to the path analysis;
 * the tests compare the returned path, or the text of the ValueError. The fixture first moves the
 * process into a temporary folder that holds a folder "results", because "-o" gives a different
 * path when it names an existing folder.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "cli/convert_commands.h"
#include "common/temp_dir.h"
#include "calyra/errors.h"

namespace calyra::cli {
namespace {

struct PathCase {
    bool dcc2json;
    std::vector<std::string> words;
    const char* output;  // relative to the working folder
};

class ConvertPaths : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(dir.path() / "results");
        old_working_dir = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
    }
    // Goes back before dir is destroyed, since the fixture's members outlive TearDown, and so
    // later tests start in the folder they expect.
    void TearDown() override { std::filesystem::current_path(old_working_dir); }

    static std::string output_for(bool dcc2json, const std::vector<std::string>& words) {
        OptionParser parser(dcc2json ? "dcc2json" : "json2dcc", "test");
        std::ostringstream out, err;
        const ParseResult parsed = _io_file_arguments(parser).parse(words, out, err);
        // A usage error becomes an exception too, so it cannot pass for a path; its prefix keeps
        // it apart from the messages expected below.
        if (!parsed) throw ValueError("usage error: " + err.str());
        return _analyze_args_paths(*parsed, dcc2json);
    }

    testing::TempDir dir;
    std::filesystem::path old_working_dir;
};

TEST_F(ConvertPaths, ChoosesTheOutputPath) {
    // "a.xml.b.xml" shows that each ".xml" in the name is replaced, while "CERT.XML" does not
    // match and gets ".json" appended.
    const PathCase cases[] = {
        {true, {"cert.xml"}, "./cert.json"},
        {true, {"data/cert.xml"}, "./cert.json"},
        {true, {"CERT.XML"}, "./CERT.XML.json"},
        {true, {"a.xml.b.xml"}, "./a.json.b.json"},
        {true, {"cert.xml", "-o", "out"}, "out.json"},
        {true, {"cert.xml", "-o", "out.txt"}, "out.txt.json"},
        {true, {"cert.xml", "-o", "res.JSON"}, "res.JSON"},
        {true, {"cert.xml", "-o", "results"}, "results/cert.json"},
        {true, {"cert.xml", "--output-path=results/"}, "results/cert.json"},
        {true, {"/abs/path/x.xml", "-o", "results"}, "results/x.json"},
        {false, {"cert.json"}, "./cert.xml"},
        {false, {"Cert.JSON"}, "./Cert.JSON.xml"},
        {false, {"cert.json", "-o", "back"}, "back.xml"},
        {false, {"a.json", "-o", "results"}, "results/a.xml"},
    };
    // Normalizing drops a leading "./", so "./cert.json" equals "cert.json".
    for (const auto& c : cases)
        EXPECT_EQ(std::filesystem::path(output_for(c.dcc2json, c.words)).lexically_normal(),
                  std::filesystem::path(c.output).lexically_normal())
            << c.words[0];
}

TEST_F(ConvertPaths, RefusesInputsWithoutTheExpectedExtension) {
    struct Case {
        bool dcc2json;
        const char* input;
        const char* message;
    };
    // ".xml" is a name without an extension, and in "dir.xml/cert" the extension belongs to the
    // folder.
    const Case cases[] = {
        {true, "cert.json",
         "The provided input file \"cert.json\" is not a DCC file. All DCC files have the .xml extension."},
        {true, ".xml", "The provided input file \".xml\" is not a DCC file. All DCC files have the .xml extension."},
        {true, "dir.xml/cert",
         "The provided input file \"dir.xml/cert\" is not a DCC file. All DCC files have the .xml extension."},
        {false, "cert.xml", "The provided input file \"cert.xml\" is not a JSON file."},
        {false, "cert", "The provided input file \"cert\" is not a JSON file."},
    };
    for (const auto& c : cases) {
        try {
            output_for(c.dcc2json, {c.input});
            ADD_FAILURE() << "accepted " << c.input;
        } catch (const ValueError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace calyra::cli
