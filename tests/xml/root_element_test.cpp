#include "xml/root_element.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace calyra::xml {
namespace {

struct RootCase {
    const char* name;
    std::string text;
    std::optional<std::string> local_name;  // absent: no root can be read
    std::string namespace_uri;
    std::optional<std::string> schema_version;
};

const std::string DCC = "https://ptb.de/dcc";

class RootElementTest : public ::testing::TestWithParam<RootCase> {};

TEST_P(RootElementTest, ReadsTheRootAsXmlDoes) {
    const RootCase& c = GetParam();
    auto root = read_root_element(c.text);
    ASSERT_EQ(root.has_value(), c.local_name.has_value());
    if (!root) return;
    EXPECT_EQ(root->local_name, *c.local_name);
    EXPECT_EQ(root->namespace_uri, c.namespace_uri);
    EXPECT_EQ(root->attribute("schemaVersion"), c.schema_version);
}

INSTANTIATE_TEST_SUITE_P(
    Prologs, RootElementTest,
    ::testing::Values(
        RootCase{"DoubleQuotes", R"(<dcc:digitalCalibrationCertificate xmlns:dcc="https://ptb.de/dcc" schemaVersion="3.3.0">)",
                 "digitalCalibrationCertificate", DCC, "3.3.0"},
        RootCase{"SingleQuotesAndSpacesAroundEquals",
                 "<?xml version='1.0'?>\n<dcc:x xmlns:dcc = 'https://ptb.de/dcc'\n\tschemaVersion\n=\n'3.3.0'/>", "x",
                 DCC, "3.3.0"},
        RootCase{"CommentsAndInstructionsBeforeTheRoot",
                 "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- schemaVersion=\"3.1.1\" <dcc:list> --><?pi <a>?>\n"
                 "<digitalCalibrationCertificate xmlns=\"https://ptb.de/dcc\" schemaVersion=\"3.2.0\">",
                 "digitalCalibrationCertificate", DCC, "3.2.0"},
        RootCase{"DoctypeWithAnInternalSubset",
                 "<!DOCTYPE r [<!ENTITY e \"<x>]\"><!-- ]> --><?p ]>?>]>\n<r schemaVersion=\"1\">", "r", "", "1"},
        // A white-space character written as a reference is kept as it is.
        RootCase{"ReferencesAndWhiteSpaceInValues", "<r a='1' schemaVersion=\"&#x33;.3&#46;0&#9;&amp;&bogus;\">", "r",
                 "", "3.3.0\t&&bogus;"},
        RootCase{"UndeclaredPrefix", "<dcc:list><x/></dcc:list>", "list", "", std::nullopt},
        RootCase{"NotXml", "just a file name.xml", std::nullopt, "", std::nullopt},
        RootCase{"UnclosedComment", "<!-- <dcc:r schemaVersion=\"1\">", std::nullopt, "", std::nullopt},
        RootCase{"UnclosedValue", "<r schemaVersion=\"1>", std::nullopt, "", std::nullopt},
        RootCase{"AttributeWithoutValue", "<r checked>", std::nullopt, "", std::nullopt},
        RootCase{"Empty", "", std::nullopt, "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A value of many "&" and one late ";" is read in one pass.
TEST(RootElement, LongValuesAreReadWhole) {
    const std::string value(1 << 20, '&');
    auto root = read_root_element("<r v=\"" + value + ";\">");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->attribute("v"), value + ";");
}

}  // namespace
}  // namespace calyra::xml
