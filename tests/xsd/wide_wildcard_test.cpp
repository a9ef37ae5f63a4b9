// Wildcard content with many distinct element names: the processor keeps a
// declaration for every name it meets undeclared, in tables that grow as
// they fill. Names met again, and declared elements met after thousands of
// undeclared ones, must still be found, whether the names differ in their
// local part or only in their namespace.

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "xsd/schema_processor.h"

namespace calyra::xsd {
namespace {

const std::string kData = std::string(CALYRA_TEST_DATA) + "/schema/";

std::string with_comment(const std::string& content) {
    std::string document = testing::read_file(kData + "cert_valid.xml");
    const std::string start = "<dcc:comment>";
    auto from = document.find(start);
    auto to = document.find("</dcc:comment>");
    EXPECT_NE(from, std::string::npos);
    EXPECT_NE(to, std::string::npos);
    return document.replace(from + start.size(), to - from - start.size(), content);
}

TEST(WideWildcard, DeclaredElementsAreFoundAmongThousandsOfUndeclaredNames) {
    const std::string bad_real =
        "<si:real xmlns:si=\"https://example.org/si\"><si:value>x</si:value><si:unit>\\metre</si:unit></si:real>";
    const std::string comment = "/dcc:digitalCalibrationCertificate/dcc:comment";
    SchemaProcessor processor({kData + "cert.xsd"});
    for (bool local_names_differ : {true, false}) {
        std::string names;
        for (int i = 0; i < 5000; ++i) {
            std::string number = std::to_string(i);
            names += local_names_differ ? "<e" + number + "/>" : "<e xmlns=\"urn:n" + number + "\"/>";
        }
        auto issues = processor.validation_issues(with_comment(names + bad_real + names + bad_real));
        ASSERT_EQ(issues.size(), 2u) << local_names_differ;
        EXPECT_EQ(issues[0].path, comment + "/si:real[1]/si:value");
        EXPECT_EQ(issues[1].path, comment + "/si:real[2]/si:value");
        EXPECT_EQ(issues[0].reason, issues[1].reason);
        EXPECT_EQ(issues[1].value, "x");
        // The same processor once more, its tables grown by the first document.
        EXPECT_TRUE(processor.validation_issues(with_comment(names)).empty()) << local_names_differ;
    }
}

}  // namespace
}  // namespace calyra::xsd
