/*
 * Checks how one schema release is shared among several workers. A loopback server delivers the
 * fixture pair as release 9.2.0 and counts requests, so the tests see both what the compiled
 * copies contain and how often they were fetched. A copy set is asked for by version and document,
 * then each worker takes its own schema from it by index.
 */
#include "calyra/schema_variants.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/schema_server.h"
#include "common/temp_dir.h"
#include "schema_release.h"

namespace calyra {
namespace {

using testing::kFixtureData;
using testing::read_file;
using testing::ScopedEnv;

std::string valid_document() { return read_file(kFixtureData + "cert_valid.xml"); }

// The edited text must occur in the fixture: otherwise find gives npos and replace throws
// std::out_of_range.
std::string invalid_document() {
    std::string document = valid_document();
    const std::string value = "<si:value>20.5";
    document.replace(document.find(value), value.size(), "<si:value>warm");
    return document;
}

// A run of checks with several workers and --ignore-cache: the release is
// served from 127.0.0.1, and every request for it counted.
class WorkersCopies : public ::testing::Test {
protected:
    void SetUp() override {
        server.serve("/dcc/v9.2.0/dcc.xsd", read_file(kFixtureData + "cert.xsd"));
        server.serve("/dcc/v9.2.0/si.xsd", read_file(kFixtureData + "si.xsd"));
    }

    // Must be declared before release_url, whose initializer already asks it for its address.
    testing::SchemaServer server;
    ScopedEnv release_url{"CALYRA_DCC_RELEASE_URL", server.url("/dcc/v{version}/dcc.xsd")};
};

TEST_F(WorkersCopies, AreFetchedAndCompiledOnceAndEachValidatesOnItsOwn) {
    constexpr std::size_t workers = 4;
    SchemaVariants variants(true, workers);
    auto copies = variants.schema_for("9.2.0", DccSourceContent(valid_document()));

    EXPECT_EQ(server.requests("/dcc/v9.2.0/dcc.xsd"), 1);
    EXPECT_EQ(server.requests("/dcc/v9.2.0/si.xsd"), 1);
    // Holds addresses, so two workers sharing one schema object would leave fewer than 4 entries.
    std::set<const DccSchema*> distinct;
    for (std::size_t worker = 0; worker < workers; ++worker) {
        const DccSchema& copy = copies->of_worker(worker);
        distinct.insert(&copy);
        EXPECT_EQ(copy.schema_sources(), std::vector<std::string>{server.url("/dcc/v9.2.0/dcc.xsd")});
        EXPECT_EQ(copy.processor().namespaces(), copies->any().processor().namespaces());
        EXPECT_EQ(copy.processor().target_namespace(), "https://example.org/dcc");
    }
    EXPECT_EQ(distinct.size(), workers);

    // Worker 0's messages become the reference for the others; the emptiness check keeps the
    // comparison from passing on no messages at all.
    const std::vector<std::string> expected = copies->of_worker(0).validate_dcc(invalid_document());
    ASSERT_FALSE(expected.empty());
    for (std::size_t worker = 0; worker < workers; ++worker) {
        DccSchema& copy = copies->of_worker(worker);
        EXPECT_TRUE(copy.validate_dcc(valid_document()).empty()) << worker;
        EXPECT_EQ(copy.validate_dcc(invalid_document()), expected) << worker;
    }
}

// The second document differs in content but names the same release, so the count stays at 1.
TEST_F(WorkersCopies, AReleaseNeededAgainLaterIsNotFetchedAgain) {
    SchemaVariants variants(true, 2);
    variants.schema_for("9.2.0", DccSourceContent(valid_document()));
    variants.schema_for("9.2.0", DccSourceContent(invalid_document()));
    EXPECT_EQ(server.requests("/dcc/v9.2.0/dcc.xsd"), 1);
}

}  // namespace
}  // namespace calyra
