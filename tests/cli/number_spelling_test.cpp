// dcc2json --as-written and json2dcc --as-written / --indent on real
// certificates, run as the built programs without network.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/corpus_release.h"
#include "common/offline_runs.h"
#include "common/run_program.h"
#include "common/temp_dir.h"
#include "xml/element_parser.h"

namespace calyra::cli {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// Every value of a document in document order: each attribute as
// "name=value", and the text of each element without children split at
// white space (list values are spaced anew by any writer).
std::vector<std::string> values_of(const std::string& xml) {
    std::vector<std::string> values;
    std::vector<const xml::Element*> pending;
    xml::Element root = xml::parse_element_tree(xml);
    pending.push_back(&root);
    while (!pending.empty()) {
        const xml::Element* element = pending.back();
        pending.pop_back();
        for (const auto& attribute : element->attributes)
            values.push_back(attribute.local_name + "=" + attribute.value);
        if (element->children.empty()) {
            std::string token;
            for (char c : element->text + " ") {
                if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                    if (!token.empty()) values.push_back(element->local_name + ":" + token);
                    token.clear();
                } else {
                    token += c;
                }
            }
        }
        for (auto child = element->children.rbegin(); child != element->children.rend(); ++child)
            pending.push_back(&*child);
    }
    return values;
}

// The certificates kept with the tests, and those of the outside corpus
// when it is given.
std::vector<fs::path> certificates() {
    std::vector<fs::path> files;
    for (const auto& c : testing::CORPUS_CERTIFICATES) files.push_back(testing::certificates_dir() / c.file);
    if (!testing::corpus_dir().empty())
        for (const char* folder : {"dcc", "dcc-current"})
            if (fs::is_directory(testing::corpus_dir() / folder))
                for (const auto& entry : fs::directory_iterator(testing::corpus_dir() / folder))
                    if (entry.path().extension() == ".xml") files.push_back(entry.path());
    return files;
}

class NumberSpelling : public ::testing::Test, protected testing::OfflineRuns {
protected:
    testing::ProgramResult run(const std::string& program, const std::vector<std::string>& args) {
        return run_offline(program, args);
    }
};

// Every certificate the conversion takes comes back with every value
// spelled as it was; the default conversion of the same file respells some.
TEST_F(NumberSpelling, EveryValueOfEveryCertificateComesBackAsWritten) {
    int respelled_by_default = 0;
    for (const auto& file : certificates()) {
        SCOPED_TRACE(file.string());
        const std::string original = read_file(file);
        work.write("in.xml", original);
        if (run("dcc2json", {"in.xml", "-o", "typed.json"}).status != 0) continue;  // not convertible at all
        ASSERT_EQ(run("dcc2json", {"in.xml", "--as-written", "-o", "kept.json"}).status, 0);
        auto back = run("json2dcc", {"kept.json", "--as-written", "-o", "kept.xml"});
        ASSERT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(values_of(read_file(work / "kept.xml")), values_of(original));

        ASSERT_EQ(run("json2dcc", {"typed.json", "-o", "typed.xml"}).status, 0);
        if (values_of(read_file(work / "typed.xml")) != values_of(original)) ++respelled_by_default;
    }
    EXPECT_GT(respelled_by_default, 0);
}

// Spellings JSON has no number for travel as strings and come back too;
// a number written by hand into the JSON keeps its spelling.
TEST_F(NumberSpelling, SpellingsJsonCannotHoldAndHandWrittenNumbers) {
    std::string text = read_file(testing::certificates_dir() / "dcc_gp_temperature_simplified_v12.xml");
    const std::string first_value = "<si:value>";
    auto at = text.find(first_value) + first_value.size();
    text.replace(at, text.find('<', at) - at, "+0.50");
    work.write("in.xml", text);
    ASSERT_EQ(run("dcc2json", {"in.xml", "--as-written", "-o", "kept.json"}).status, 0);
    std::string json = read_file(work / "kept.json");
    EXPECT_NE(json.find("\"si:value\": \"+0.50\""), std::string::npos);
    ASSERT_EQ(run("json2dcc", {"kept.json", "--as-written", "-o", "kept.xml"}).status, 0);
    EXPECT_NE(read_file(work / "kept.xml").find("<si:value>+0.50</si:value>"), std::string::npos);

    auto string_at = json.find("\"+0.50\"");
    json.replace(string_at, 7, "3.060E2");
    work.write("edited.json", json);
    ASSERT_EQ(run("json2dcc", {"edited.json", "--as-written", "-o", "edited.xml"}).status, 0);
    EXPECT_NE(read_file(work / "edited.xml").find("<si:value>3.060E2</si:value>"), std::string::npos);
    // Without the flag a string is no number, as before.
    EXPECT_NE(run("json2dcc", {"kept.json", "-o", "typed.xml"}).status, 0);
}

// Indented XML is the same document: it converts back to the same JSON.
TEST_F(NumberSpelling, IndentedXmlHoldsTheSameDocument) {
    work.write("in.xml", read_file(testing::certificates_dir() / "dcc_gp_humidity_v1.0.xml"));
    ASSERT_EQ(run("dcc2json", {"in.xml", "-o", "first.json"}).status, 0);
    ASSERT_EQ(run("json2dcc", {"first.json", "--indent", "-o", "indented.xml"}).status, 0);
    const std::string indented = read_file(work / "indented.xml");
    EXPECT_NE(indented.find("\n  <dcc:administrativeData>\n    <dcc:dccSoftware>"), std::string::npos);
    EXPECT_TRUE(indented.ends_with("</dcc:digitalCalibrationCertificate>"));
    ASSERT_EQ(run("dcc2json", {"indented.xml", "-o", "second.json"}).status, 0);
    EXPECT_EQ(read_file(work / "second.json"), read_file(work / "first.json"));
    auto valid = run("dcc-validate", {"indented.xml"});
    EXPECT_EQ(valid.status, 0) << valid.out;
}

}  // namespace
}  // namespace calyra::cli
