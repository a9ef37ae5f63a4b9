#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calyra/content_validation.h"
#include "common/corpus_release.h"
#include "common/temp_dir.h"

namespace calyra {
namespace {

struct CorpusCase {
    const char* file;
    std::vector<std::string> findings;
};

void PrintTo(const CorpusCase& c, std::ostream* out) { *out << c.file; }

class ContentOnCorpus : public ::testing::TestWithParam<CorpusCase> {};

// The published certificates hold readable past dates, correct D-SI units
// (single units also in the XML lists) and no table that declares its
// dimension, so the content checks find nothing in them.
TEST_P(ContentOnCorpus, FindsWhatTheCertificateHolds) {
    DccSourceContent source((testing::certificates_dir() / GetParam().file).string());
    ASSERT_TRUE(source.file_path().has_value());
    EXPECT_EQ(validate_dcc_content(source), GetParam().findings);
}

INSTANTIATE_TEST_SUITE_P(Certificates, ContentOnCorpus,
                         ::testing::Values(CorpusCase{"dcc_gp_temperature_typical_v12.xml", {}},
                                           CorpusCase{"dcc_gp_temperature_simplified_v12.xml", {}},
                                           CorpusCase{"dcc_gp_humidity_v1.0.xml", {}}));

}  // namespace
}  // namespace calyra
