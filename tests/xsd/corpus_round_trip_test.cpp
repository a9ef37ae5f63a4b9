#include <gtest/gtest.h>

#include "common/corpus_release.h"
#include "common/temp_dir.h"
#include "support/json_writer.h"
#include "xml/element_parser.h"
#include "xml/serializer.h"
#include "xsd/json_decoder.h"
#include "xsd/content_order.h"
#include "xsd/json_encoder.h"
#include "xsd/schema_processor.h"

namespace calyra::xsd {
namespace {

// Every corpus certificate goes XML -> JSON -> XML -> JSON: the two JSON
// texts are identical and the XML written in between is valid.
TEST(CorpusRoundTrip, CertificatesSurviveTheJsonForm) {
    if (testing::corpus_dir().empty()) GTEST_SKIP() << "CALYRA_CORPUS is not set";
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
        auto first = decode(testing::read_file(testing::corpus_dir() / "dcc" / c.file));
        const auto* root = processor.model().global_elements().front();
        ContentOrder order(processor);
        std::string xml = xml::serialize(
            encode_from_json(first, *root, processor.model(), processor.namespaces(), &order), registry);
        auto issues = processor.validation_issues(xml);
        EXPECT_TRUE(issues.empty()) << c.file << ": "
                                    << (issues.empty() ? "" : issues[0].path + " " + issues[0].reason);
        EXPECT_EQ(write_json(decode(xml)), write_json(first)) << c.file;
    }
}

}  // namespace
}  // namespace calyra::xsd
