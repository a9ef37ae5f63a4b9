#include <gtest/gtest.h>

#include "common/corpus_release.h"
#include "common/temp_dir.h"
#include "support/json_big_integer.h"
#include "support/json_writer.h"
#include "xml/element_parser.h"
#include "xml/serializer.h"
#include "xsd/content_order.h"
#include "xsd/json_decoder.h"
#include "xsd/json_encoder.h"
#include "xsd/schema_processor.h"

namespace calyra::xsd {
namespace {

using Json = nlohmann::ordered_json;

// A corpus certificate that uses more of its release: quantities in the
// comment's repeatable wildcard (one of them single) and a table
// dimension beyond 64 bits. Derived here; the corpus is only read.
std::string with_more_of_the_release(std::string text) {
    const std::string comment =
        "<dcc:comment><si:real><si:value>1.5</si:value><si:unit>\\metre</si:unit></si:real><si:constant>"
        "<si:value>299792458</si:value><si:unit>\\metre\\per\\second</si:unit></si:constant><si:real>"
        "<si:value>2E-3</si:value><si:unit>\\second</si:unit></si:real></dcc:comment>";
    text.insert(text.rfind("</dcc:digitalCalibrationCertificate>"), comment);
    const std::string dimension = "tableDimension=\"";
    auto at = text.find(dimension);
    if (at != std::string::npos)
        text.replace(at + dimension.size(), text.find('"', at + dimension.size()) - at - dimension.size(),
                     "123456789012345678901234567890");
    return text;
}

// Every corpus certificate, as it is and with more of its release, goes
// XML -> JSON -> XML -> JSON: the two JSON texts are identical and the XML
// written in between is valid.
TEST(CorpusRoundTrip, CertificatesSurviveTheJsonForm) {
    testing::TempDir dir;
    for (const auto& c : testing::CORPUS_CERTIFICATES) {
        SchemaProcessor processor({testing::lay_corpus_release(dir / c.version, c.version).string()});
        xml::PrefixRegistry registry;
        for (const auto& [prefix, uri] : processor.namespaces())
            if (!prefix.empty()) registry.register_namespace(prefix, uri);

        auto decode = [&](const std::string& text) {
            xml::Element root = xml::parse_element_tree(text);
            const auto* declaration = processor.model().find_global_element({root.uri, root.local_name});
            return decode_to_json(std::move(root), declaration, processor.model(), processor.namespaces());
        };
        const std::string original = testing::read_file(testing::certificates_dir() / c.file);
        for (const auto& [form, text] : {std::pair{"as published", original},
                                         std::pair{"with more of the release", with_more_of_the_release(original)}}) {
            SCOPED_TRACE(std::string(c.file) + " " + form);
            ASSERT_TRUE(processor.validation_issues(text).empty());
            auto first = decode(text);
            const auto* root = processor.model().global_elements().front();
            ContentOrder order(processor);
            std::string xml = xml::serialize(
                encode_from_json(first, *root, processor.model(), processor.namespaces(), &order), registry);
            auto issues = processor.validation_issues(xml);
            EXPECT_TRUE(issues.empty()) << (issues.empty() ? "" : issues[0].path + " " + issues[0].reason);
            EXPECT_EQ(write_json(decode(xml)), write_json(first));
            if (text != original) {
                EXPECT_EQ(first["dcc:comment"]["si:constant"].size(), 1u);
                EXPECT_EQ(first["dcc:comment"]["si:real"].size(), 2u);
            }
        }
    }
}

}  // namespace
}  // namespace calyra::xsd
