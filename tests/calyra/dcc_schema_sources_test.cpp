// What a schema object takes from the documents handed to it: the schema
// locations they name, and fragments as files write them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "calyra/dcc_schema.h"
#include "common/http_server.h"
#include "common/temp_dir.h"
#include "schema_release.h"
#include "calyra/errors.h"
#include "support/http.h"

namespace calyra {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Builds the smallest schema that serves as a source of its own: one global element x of type
// xs:int in the given namespace. The namespace is pasted in unescaped, so it must hold no quotes
// or markup characters.
std::string schema_of(const std::string& target_namespace) {
    return "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"" + target_namespace +
           "\" elementFormDefault=\"qualified\"><xs:element name=\"x\" type=\"xs:int\"/></xs:schema>";
}

// The fixture certificate with `locations` as its schemaLocation value.
std::string document_naming(const std::string& locations) {
    // The value is a list of pairs, a namespace followed by its location, all separated by spaces.
    // If the fixture no longer held the original attribute, find would give npos and replace would
    // throw, so a test cannot go on with an unchanged document.
    std::string text = testing::read_file(testing::kFixtureData + "cert_valid.xml");
    const std::string original = "xsi:schemaLocation=\"https://example.org/dcc cert.xsd\"";
    text.replace(text.find(original), original.size(), "xsi:schemaLocation=\"" + locations + "\"");
    return text;
}

// Lays release 9.2.0 before each test and keeps the path of its main schema, which is the first
// entry the tests expect in schema_sources(). Files a document refers to go into dir_, which is
// new for each test.
class DocumentSources : public ::testing::Test {
protected:
    void SetUp() override { main_ = testing::lay_fixture_release("9.2.0").string(); }

    std::string main_;
    TempDir dir_;
};

TEST_F(DocumentSources, TheSettingChoosesWhichLocationsAreRead) {
    testing::LoopbackServer server;
    server.server().Get("/web.xsd", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(schema_of("urn:web"), "application/xml");
    });
    server.start();
    const std::string local = dir_.write("local.xsd", schema_of("urn:local")).string();
    const std::string web = server.url("/web.xsd");
    // The local location comes before the web one, and the expected sources follow that order
    // after the main schema.
    const std::string document = document_naming("urn:local " + local + " urn:web " + web);

    struct Case {
        const char* setting;
        std::vector<std::string> sources;
    };
    for (const Case& c : {Case{"", {main_, local, web}}, Case{"all", {main_, local, web}},
                          Case{"remote", {main_, web}}, Case{"local", {main_, local}}, Case{"none", {main_}}}) {
        SCOPED_TRACE(c.setting);
        ScopedEnv setting("CALYRA_SCHEMA_LOCATIONS", c.setting);
        // A new object for each setting, because the sources taken from a document stay with the
        // schema object and would show up in the next case.
        DccSchema schema("9.2.0");
        schema._process_xml_source(document);
        EXPECT_EQ(schema.schema_sources(), c.sources);
    }
}

TEST_F(DocumentSources, AnUnknownSettingFailsNamingTheChoices) {
    ScopedEnv setting("CALYRA_SCHEMA_LOCATIONS", "web");
    // Built outside the try block: an unknown setting does not stop construction, it fails once a
    // document is processed.
    DccSchema schema("9.2.0");
    try {
        schema._process_xml_source(document_naming("urn:local local.xsd"));
        FAIL() << "an unknown setting was taken";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(),
                     "The setting CALYRA_SCHEMA_LOCATIONS is 'web'; it must be one of 'all', 'remote', 'local' or "
                     "'none'.");
    }
}

TEST_F(DocumentSources, LocalLocationsMustBeRegularFilesOfBoundedSize) {
    const auto regular = dir_.write("local.xsd", schema_of("urn:local"));
    // Two links with different targets: the one to a regular file is read, the one to a device is
    // refused, so the target decides and not the link.
    std::filesystem::create_symlink(regular, dir_ / "link.xsd");
    std::filesystem::create_symlink("/dev/zero", dir_ / "zero.xsd");
    // Opening a pipe for reading normally blocks until someone writes to it, and /dev/zero never
    // ends. The kind of file therefore has to be checked before any content is read, or this test
    // would hang.
    ASSERT_EQ(mkfifo((dir_ / "pipe.xsd").c_str(), 0600), 0);
    std::filesystem::create_directory(dir_ / "folder.xsd");
    const auto big = dir_.write("big.xsd", "");
    // One byte over the bound, reached by setting the length of an empty file instead of writing
    // the content out.
    std::filesystem::resize_file(big, http::MAX_BODY_BYTES + 1);

    auto not_regular = [](const std::string& location) {
        return "The schema location '" + location + "' named by the document is not a regular file.";
    };
    struct Case {
        std::string location;
        std::string failure;  // empty: read
    };
    const Case cases[] = {
        {regular.string(), ""},
        {(dir_ / "link.xsd").string(), ""},
        {"file://" + regular.string(), ""},
        {"/dev/zero", not_regular("/dev/zero")},
        {(dir_ / "zero.xsd").string(), not_regular((dir_ / "zero.xsd").string())},
        {(dir_ / "pipe.xsd").string(), not_regular((dir_ / "pipe.xsd").string())},
        {(dir_ / "folder.xsd").string(), not_regular((dir_ / "folder.xsd").string())},
        {big.string(), "The schema location '" + big.string() + "' named by the document is larger than " +
                           std::to_string(http::MAX_BODY_BYTES) + " bytes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        DccSchema schema("9.2.0");
        std::string document = document_naming("urn:local " + c.location);
        if (c.failure.empty()) {
            schema._process_xml_source(document);
            EXPECT_EQ(schema.schema_sources(), (std::vector<std::string>{main_, c.location}));
            continue;
        }
        try {
            schema._process_xml_source(document);
            ADD_FAILURE() << "read";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.what(), c.failure);
        }
        // A refused location must leave no trace, or later rebuilds of the same object would try
        // to read it again.
        EXPECT_EQ(schema.schema_sources(), std::vector<std::string>{main_}) << "a refused location was kept";
    }
}

TEST_F(DocumentSources, AByteOrderMarkIsNoPartOfAFragmentsElementName) {
    // The byte order mark takes three bytes in UTF-8, which is why substr(3) below gives the same
    // fragment without it. The start tag has to come first in the prepared text, with the
    // namespace declarations placed before its own attribute.
    const std::string fragment =
        "\xEF\xBB\xBF<dcc:list tableDimension=\"1\">\n"
        "  <dcc:quantity><si:real><si:value>1</si:value><si:unit>\\metre</si:unit></si:real></dcc:quantity>\n"
        "</dcc:list>\n";
    DccSchema schema("9.2.0");
    auto [prepared, path] = schema._process_subschema(fragment);
    EXPECT_TRUE(prepared.starts_with("<dcc:list xmlns:")) << prepared;
    EXPECT_EQ(path, "/dcc:digitalCalibrationCertificate/dcc:measurementResults/dcc:measurementResult/dcc:data/dcc:list");

    auto file = dir_.write("fragment.xml", fragment);
    EXPECT_EQ(schema.validate_dcc(file.string()), std::vector<std::string>{});
    const auto without_mark = dir_.write("plain.xml", fragment.substr(3));
    EXPECT_EQ(schema.to_dict(file.string()), schema.to_dict(without_mark.string()));
}

// A schema named by a document is bounded like a release: however many
// schemas it imports, at most the release's file bound is fetched.
TEST_F(DocumentSources, ASchemaWithEndlessImportsIsStoppedAtTheReleasesBound) {
    testing::LoopbackServer server;
    server.count_requests();
    // The addresses of the imports are put together while a request is answered, when the server
    // is already running and its URL is known. The handler refers to the server object, which
    // outlives it.
    server.server().Get("/many.xsd", [&server](const httplib::Request&, httplib::Response& response) {
        std::string imports;
        for (int i = 0; i < 1500; ++i)
            imports += "<xs:import namespace=\"urn:n" + std::to_string(i) + "\" schemaLocation=\"" +
                       server.url("/n/" + std::to_string(i) + ".xsd") + "\"/>";
        response.set_content("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:many\">" +
                                 imports + "</xs:schema>",
                             "application/xml");
    });
    // Each import is answered with a schema whose target namespace carries the number from its
    // path, as xs:import demands that the two namespaces agree.
    server.server().Get(R"(/n/(\d+)\.xsd)", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(schema_of("urn:n" + std::string(request.matches[1])), "application/xml");
    });
    server.start();
    DccSchema schema("9.2.0");
    try {
        schema._process_xml_source(document_naming("urn:many " + server.url("/many.xsd")));
        FAIL() << "expected a failure";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Reading the schemas the document names stopped: they come to more than 1000 files, far beyond "
                  "any release.");
    }
    // Without the bound there would be 1501 requests: one for many.xsd and 1500 for its imports.
    EXPECT_LE(server.requests(), 1001);
}

TEST_F(DocumentSources, AnEmptyValueIsNamedAsTheSubjectOfItsReason) {
    std::string document = testing::read_file(testing::kFixtureData + "cert_valid.xml");
    // One value is emptied with a start and an end tag, the other with a self-closing tag. XML
    // treats both as the same empty content, so both messages speak of the empty value.
    for (auto [from, to] : {std::pair<std::string, std::string>{"<dcc:countryCode>DE</dcc:countryCode>",
                                                                "<dcc:countryCode></dcc:countryCode>"},
                            {"<dcc:beginPerformanceDate>2023-05-01</dcc:beginPerformanceDate>",
                             "<dcc:beginPerformanceDate/>"}})
        document.replace(document.find(from), from.size(), to);
    const std::string core = "[Element '/dcc:digitalCalibrationCertificate/dcc:administrativeData/dcc:coreData/";
    DccSchema schema("9.2.0");
    EXPECT_EQ(schema.validate_dcc(document),
              (std::vector<std::string>{
                  core + "dcc:countryCode'] -> the empty value is not one of the values the enumeration allows.",
                  core + "dcc:beginPerformanceDate'] -> the empty value is not a valid date or time."}));
}

}  // namespace
}  // namespace calyra
