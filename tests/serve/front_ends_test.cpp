// dcc-check and the service's /v1/validate side by side: both call the one
// check of the library, so their findings must be the same, finding by
// finding, for sound and broken certificates alike.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "common/corpus_release.h"
#include "common/run_program.h"
#include "common/temp_dir.h"
#include "common/text_edits.h"
#include "serve/service.h"
#include "serve_fixture.h"

namespace calyra::serve {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using FindingFields = std::tuple<std::string, std::string, std::string, int, int, std::string, std::string>;

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testing::ServeEnvironment);

FindingFields fields_of(const Json& finding) {
    return {finding["kind"], finding["severity"], finding["rule"], finding["line"], finding["column"], finding["path"],
            finding["reason"]};
}

// The certificates to hold side by side: the published ones kept with the
// tests, those of the corpus when it is at hand, and broken copies. (A
// document naming no release is told how to give one in each front end's
// own words, so it is not among them.)
std::vector<fs::path> certificates(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& certificate : testing::CORPUS_CERTIFICATES)
        files.push_back(testing::certificates_dir() / certificate.file);
    if (const char* corpus = std::getenv("CALYRA_CORPUS"))
        for (const auto& entry : fs::recursive_directory_iterator(corpus))
            if (entry.path().extension() == ".xml" && entry.path().string().find("/schemas/") == std::string::npos)
                files.push_back(entry.path());
    const std::string typical = testing::read_file(files.front().string());
    const struct {
        const char* name;
        std::string text;
    } broken[] = {
        {"bad_value.xml", testing::replaced(typical, "<dcc:countryCodeISO3166_1>", "<dcc:countryCodeISO3166_1>xx")},
        {"not_well_formed.xml", typical.substr(0, typical.size() / 2)},
        {"future_date.xml", testing::replaced(typical, "<dcc:endPerformanceDate>", "<dcc:endPerformanceDate>2999")},
    };
    for (const auto& [name, text] : broken) {
        std::ofstream(folder / name, std::ios::binary) << text;
        files.push_back(folder / name);
    }
    return files;
}

TEST(FrontEnds, DccCheckAndTheServiceFindTheSame) {
    testing::TempDir folder;
    const std::vector<fs::path> files = certificates(folder.path());
    std::vector<std::string> arguments{"-j", "1", "-f", "jsonl"};
    for (const auto& file : files) arguments.push_back(file.string());
    const auto run = testing::run_program(testing::built_program("dcc-check"), arguments);
    std::map<std::string, std::vector<FindingFields>> by_cli;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const Json record = Json::parse(line);
        if (record.contains("reason")) by_cli[record["file"]].push_back(fields_of(record));
    }

    Service service{ServiceSettings{}};
    for (const auto& file : files) {
        const Response response = service.handle({"POST", "/v1/validate", {{"name", file.string()}}, {},
                                                  testing::read_file(file.string())});
        if (response.status == 422) continue;  // a release of the corpus that is not bundled
        ASSERT_EQ(response.status, 200) << file << response.body;
        std::vector<FindingFields> by_service;
        const Json answer = Json::parse(response.body);
        for (const Json& finding : answer["findings"]) by_service.push_back(fields_of(finding));
        EXPECT_EQ(by_service, by_cli[file.string()]) << file;
    }
}

}  // namespace
}  // namespace calyra::serve
