/*
 * Exercises DccSchema against a small fixture release: how it is built from the cache or from a
 * release address, how it takes up prefixes and schema locations from documents, how it finds the
 * schema paths of an element, and how it prepares and validates fragments and whole certificates.
 * A global environment first moves the cache into a temporary folder; the fixture then lays a
 * release there and builds the schema object from it. Preparing a source may rebuild the
 * underlying processor, and several tests detect that with a marker prefix that a rebuild loses.
 * The last tests feed in crafted documents to pin down the exact messages and the reading bounds.
 */
#include "calyra/dcc_schema.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/http_server.h"
#include "common/temp_dir.h"
#include "common/text_edits.h"
#include "schema_release.h"
#include "calyra/errors.h"
#include "xml/prefix_registry.h"

namespace calyra {
namespace {

using testing::replaced;
using testing::replaced_everywhere;

using testing::kFixtureData;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;

// The cache root is fixed once per process: point it into a temporary
// folder before any test runs.
class TemporaryCacheRoot : public ::testing::Environment {
public:
    // The order matters: the folder must exist and the variable must be set, overwriting any
    // earlier value, before the first call of cache_dir_path() fixes the root for the rest of the
    // process.
    void SetUp() override {
        folder_ = std::make_unique<TempDir>();
        setenv("XDG_CACHE_HOME", folder_->path().c_str(), 1);
        cache_dir_path();
    }
    void TearDown() override { folder_.reset(); }

private:
    std::unique_ptr<TempDir> folder_;
};
// Registered while static objects are initialised, so before main can start the tests. GoogleTest
// takes ownership of the environment and deletes it, hence the bare new; the pointer is kept only
// so that the registration has a place to run.
[[maybe_unused]] ::testing::Environment* const cache_root = ::testing::AddGlobalTestEnvironment(new TemporaryCacheRoot);

const std::string kDcc = "https://example.org/dcc";
const std::string kSi = "https://example.org/si";
// The fixture schema allows dcc:list, dcc:quantity and dcc:note here, so most of the expected
// paths and findings start with it.
const std::string kData =
    "/dcc:digitalCalibrationCertificate/dcc:measurementResults/dcc:measurementResult/dcc:data";
const std::string kInvalidElement =
    "Invalid element provided. The element name must be defined with its namespace. E.G.: 'dcc:list' or 'si:real'.";

std::string valid_document() { return read_file(kFixtureData + "cert_valid.xml"); }

// The release has to lie in the cache before the object is built, since construction looks for the
// main schema there. Each test gets a new object, so added sources and prefixes do not carry over;
// the prefix registry is reached through a free function and is not reset here.
class FixtureRelease : public ::testing::Test {
protected:
    void SetUp() override {
        main_path = testing::lay_fixture_release("9.0.0");
        schema = std::make_unique<DccSchema>("9.0.0");
    }
    std::filesystem::path main_path;
    std::unique_ptr<DccSchema> schema;
};

TEST_F(FixtureRelease, ConstructionTakesTheCachedMainSchema) {
    EXPECT_EQ(schema->schema_sources(), std::vector<std::string>{main_path.string()});
    // The source is the cached file, while the URL still names the published release: where the
    // schema was read from and where it belongs are kept apart.
    EXPECT_EQ(schema->schema_url(), "https://ptb.de/dcc/v9.0.0/dcc.xsd");
    EXPECT_EQ(schema->version(), "9.0.0");
    EXPECT_EQ(schema->get_schema_uri(true), "https://ptb.de/dcc/v9.0.0/dcc.xsd");
    EXPECT_EQ(xml::prefix_registry().prefix_for(kDcc), "dcc");
    EXPECT_EQ(xml::prefix_registry().prefix_for(kSi), "si");
}

TEST(DccSchemaConstruction, WithoutCacheTheMainSchemaComesFromTheReleaseUrl) {
    calyra::testing::LoopbackServer server;
    server.server().Get("/dcc/v9.1.0/dcc.xsd", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(read_file(kFixtureData + "cert.xsd"), "application/xml");
    });
    server.server().Get("/dcc/v9.1.0/si.xsd", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(read_file(kFixtureData + "si.xsd"), "application/xml");
    });
    server.start();
    // The placeholder {version} is filled in with the requested version, which gives the path the
    // server answers. The second schema is served beside the first because the main schema draws
    // on it.
    ScopedEnv release_url("CALYRA_DCC_RELEASE_URL", server.url("/dcc/v{version}/dcc.xsd"));
    DccSchema schema("9.1.0", true);
    EXPECT_EQ(schema.schema_sources(), std::vector<std::string>{server.url("/dcc/v9.1.0/dcc.xsd")});
    EXPECT_TRUE(schema.validate_dcc(valid_document()).empty());
    // Built with no_cache set, the object must not leave a folder for its version behind. No other
    // test here lays 9.1.0, so its absence can be checked.
    EXPECT_FALSE(std::filesystem::exists(cache_dir_path() / "9.1.0"));
}

TEST(DccSchemaConstruction, BadVersionsFailBeforeAnythingIsFetched) {
    // The version becomes a folder name in the cache and a part of the release address. The last
    // value would climb out of its folder if it were used unchecked; the others have a leading
    // letter, no digits, or only two of the three numbers.
    for (const char* version : {"v3.3.0", "three", "3.3", "3.3.0/../x"}) {
        for (bool no_cache : {false, true}) {
            try {
                DccSchema schema(version, no_cache);
                ADD_FAILURE() << version;
            } catch (const ValueError& e) {
                EXPECT_STREQ(e.what(), "The provided version does not match the structure 'X.Y.Z' or 'X.Y.Z-modifier'.");
            }
        }
    }
}

TEST_F(FixtureRelease, KnownPrefixesAndLocationsCauseNoRebuild) {
    schema->processor().namespaces().add_if_absent("mark", "urn:mark");  // a rebuild would drop it
    // The fixture declares xsi, which the processor does not know and which alone would cause a
    // rebuild. With the declaration gone, the attribute has to lose its prefix too, or the text
    // would use an undeclared one.
    std::string document = replaced(valid_document(), "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"", "");
    document = replaced(document, "xsi:schemaLocation=", "schemaLocation=");
    schema->_process_xml_source(document);
    EXPECT_TRUE(schema->processor().namespaces().contains("mark"));
    EXPECT_EQ(schema->schema_sources().size(), 1u);
}

TEST_F(FixtureRelease, UnknownPrefixRebuildsWithTheDocumentsPrefixesMerged) {
    schema->processor().namespaces().add_if_absent("mark", "urn:mark");
    schema->_process_xml_source(valid_document());  // declares xsi, which the schema lacks
    // The marker is gone, so the processor was built anew, and its map now holds the document's
    // xsi. The number of sources stays at one although the document names a location for the dcc
    // namespace.
    EXPECT_FALSE(schema->processor().namespaces().contains("mark"));
    EXPECT_EQ(schema->processor().namespaces().find("xsi"), "http://www.w3.org/2001/XMLSchema-instance");
    EXPECT_EQ(schema->schema_sources().size(), 1u);
}

TEST_F(FixtureRelease, NewSchemaLocationIsAddedOnce) {
    TempDir dir;
    auto extra = dir.write("extra.xsd",
                           "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:extra\" "
                           "elementFormDefault=\"qualified\"><xs:element name=\"x\" type=\"xs:int\"/></xs:schema>");
    std::string document = replaced(valid_document(), "xsi:schemaLocation=\"https://example.org/dcc cert.xsd\"",
                                    "xsi:schemaLocation=\"https://example.org/dcc cert.xsd urn:extra " +
                                        extra.string() + "\" xmlns:e=\"urn:extra\"");
    // The new element sits where the fixture has free content. It is checked as an integer only if
    // the extra schema was really taken into the processor, so the finding below proves more than
    // the list of sources does.
    document = replaced(document, "<anything xmlns=\"urn:free\">free text</anything>", "<e:x>abc</e:x>");

    auto lines = schema->validate_dcc(document);
    EXPECT_EQ(schema->schema_sources(), (std::vector<std::string>{main_path.string(), extra.string()}));
    EXPECT_EQ(schema->processor().namespaces().find("e"), "urn:extra");
    EXPECT_EQ(lines, std::vector<std::string>{
                         "[Element '/dcc:digitalCalibrationCertificate/dcc:comment/e:x'] -> value 'abc' is not a valid "
                         "integer."});

    // Second pass over the same document: its prefixes and its location are known by now, so the
    // marker set after the first rebuild has to survive.
    schema->processor().namespaces().add_if_absent("mark", "urn:mark");
    schema->_process_xml_source(document);
    EXPECT_TRUE(schema->processor().namespaces().contains("mark"));
    EXPECT_EQ(schema->schema_sources().size(), 2u);
}

// A fragment's prefixes are merged like those of a complete document, but the location it names is
// ignored: no q.xsd is laid down, and the list of sources stays as it was.
TEST_F(FixtureRelease, FragmentWithANewPrefixRebuildsButAddsNoSource) {
    std::string fragment = "<dcc:list xmlns:q=\"urn:q\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                           "xsi:schemaLocation=\"urn:q q.xsd\">\n</dcc:list>";
    schema->_process_xml_source(fragment);
    EXPECT_EQ(schema->schema_sources().size(), 1u);
    EXPECT_EQ(schema->processor().namespaces().find("q"), "urn:q");
    EXPECT_EQ(schema->processor().namespaces().find("xsi"), "http://www.w3.org/2001/XMLSchema-instance");
    EXPECT_EQ(xml::prefix_registry().prefix_for("urn:q"), "q");
}

TEST_F(FixtureRelease, ExistingPrefixWithAnotherUriChangesNothing) {
    // The document binds si to another namespace. The binding the schema came with stays, since
    // its own names depend on it.
    std::string document = replaced(valid_document(), "xmlns:si=\"https://example.org/si\"", "xmlns:si=\"urn:other\"");
    schema->_process_xml_source(document);
    EXPECT_EQ(schema->processor().namespaces().find("si"), kSi);
}

TEST_F(FixtureRelease, DocumentPrefixesWinTheRegistry) {
    std::string document = "<c:digitalCalibrationCertificate xmlns:c=\"https://example.org/dcc\" "
                           "xmlns:q=\"https://example.org/si\"/>";
    schema->_process_xml_source(document);
    // The registry answers with one prefix for a namespace, and here the document's choice
    // replaces the earlier one. The processor's map runs from prefix to namespace, so dcc and c
    // can both stand for the same one.
    EXPECT_EQ(xml::prefix_registry().prefix_for(kDcc), "c");
    EXPECT_EQ(xml::prefix_registry().prefix_for(kSi), "q");
    EXPECT_EQ(schema->processor().namespaces().find("dcc"), kDcc);  // the map keeps its own prefixes
    EXPECT_EQ(schema->processor().namespaces().find("c"), kDcc);
}

TEST_F(FixtureRelease, GeneratedLookingPrefixOfADocumentIsNotRegistered) {
    // Generic XML tools write such prefixes; the registry keeps them for the
    // ones it makes up itself.
    EXPECT_NO_THROW(schema->_process_xml_source("<ns1:list xmlns:ns1=\"urn:n\"/>"));
    EXPECT_EQ(xml::prefix_registry().uri_for("ns1"), std::nullopt);
    // Registering such a prefix directly throws. Processing a document that uses one must
    // therefore leave it out instead of passing the error on.
    EXPECT_THROW(xml::prefix_registry().register_namespace("ns1", "urn:n"), ValueError);
}

TEST_F(FixtureRelease, SchemaPaths) {
    const std::string item = "/dcc:digitalCalibrationCertificate/dcc:administrativeData/dcc:items/dcc:item";
    struct Case {
        const char* target;
        std::vector<std::string> paths;
    };
    // The order is that of a depth-first walk: for si:real the longer path through the list comes
    // before the shorter one directly below the data's quantity. Angle brackets around the name
    // are accepted. An element that is declared but has no place below the root gives an empty
    // result, not an error, and so does the root itself.
    const Case cases[] = {
        {"dcc:list", {kData + "/dcc:list"}},
        {"<dcc:list>", {kData + "/dcc:list"}},
        {"dcc:quantity", {kData + "/dcc:list/dcc:quantity", kData + "/dcc:quantity"}},
        {"si:real",
         {kData + "/dcc:list/dcc:quantity/si:real", kData + "/dcc:list/dcc:quantity/si:list/si:real",
          kData + "/dcc:quantity/si:real", kData + "/dcc:quantity/si:list/si:real"}},
        {"dcc:name",
         {item + "/dcc:name", "/dcc:digitalCalibrationCertificate/dcc:measurementResults/dcc:measurementResult/dcc:name",
          kData + "/dcc:list/dcc:name"}},
        {"dcc:note", {kData + "/dcc:note"}},
        {"dcc:orphan", {}},
        {"si:constant", {}},
        {"dcc:digitalCalibrationCertificate", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(schema->find_valid_xpaths(c.target), c.paths) << c.target;
        // The lazy search must start with the same path as the full one, and give nothing where
        // the full list is empty.
        auto lazy = schema->find_valid_xpaths_lazily(c.target);
        EXPECT_EQ(lazy.next(), c.paths.empty() ? std::nullopt : std::optional<std::string>(c.paths.front()));
    }
}

// Elements that may hold themselves, directly or through others, would give endlessly many paths.
// The search avoids this by using no name twice below the root.
TEST_F(FixtureRelease, SchemaPathsNeverRepeatANameBelowTheirRoot) {
    for (const char* target : {"dcc:content", "dcc:quantity", "si:value", "dcc:list"}) {
        for (const auto& path : schema->find_valid_xpaths(target)) {
            std::vector<std::string> steps;
            // Splits the path at its slashes, starting behind the leading one. For '/a/b/c' the
            // steps are a, b and c; after the last, find gives npos, substr stops at the end of
            // the text and start is set to the length, which ends the loop.
            for (std::size_t start = 1; start < path.size();) {
                auto slash = path.find('/', start);
                steps.push_back(path.substr(start, slash - start));
                start = slash == std::string::npos ? path.size() : slash + 1;
            }
            // Sorting brings equal names next to each other, so adjacent_find sees a repetition
            // wherever it was in the path. The first step, the root, is left out of both calls.
            std::sort(steps.begin() + 1, steps.end());
            EXPECT_EQ(std::adjacent_find(steps.begin() + 1, steps.end()), steps.end()) << path;
        }
    }
}

TEST_F(FixtureRelease, SchemaPathNameErrors) {
    struct Case {
        const char* target;
        std::string message;
    };
    // Whatever stands before the colon counts as the prefix. A path such as '/dcc:list' is
    // therefore refused for the unknown namespace '/dcc'.
    const Case cases[] = {
        {"list", kInvalidElement},
        {"/dcc:list", "Unknown namespace '/dcc' specified for the element for the schema version 9.0.0."},
        {"q:list", "Unknown namespace 'q' specified for the element for the schema version 9.0.0."},
    };
    for (const auto& c : cases) {
        for (bool lazy : {false, true}) {
            try {
                // The lazy form is never asked for a path here: a bad name has to fail on the call
                // itself, not on the first next().
                if (lazy)
                    schema->find_valid_xpaths_lazily(c.target);
                else
                    schema->find_valid_xpaths(c.target);
                ADD_FAILURE() << c.target;
            } catch (const DccSchemaError& e) {
                EXPECT_EQ(e.what(), c.message);
            }
        }
    }
}

TEST_F(FixtureRelease, FragmentPreparation) {
    // The declarations of the processor's prefixes, in the order of its map, as they are inserted
    // right after the element's name and before its own attributes.
    const std::string all = " xmlns:si=\"" + kSi + "\" xmlns:dcc=\"" + kDcc +
                            "\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                            "xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"";
    // The same without dcc, for a fragment that declares that prefix itself. Adding it again would
    // repeat an attribute, which XML does not allow.
    const std::string no_dcc = " xmlns:si=\"" + kSi +
                               "\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                               "xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"";
    struct Case {
        std::string fragment;
        std::string prepared;
        std::string path;
    };
    // Preparation also evens out line ends: a carriage return, alone or with a line feed, and
    // U+2028 each become one line feed, and the last line break is dropped. Where an element has
    // several schema paths the first one is returned, so si:real is placed below the list.
    const Case cases[] = {
        {"<dcc:list tableDimension=\"1\">\n  <dcc:quantity/>\n</dcc:list>\n",
         "<dcc:list" + all + " tableDimension=\"1\">\n  <dcc:quantity/>\n</dcc:list>", kData + "/dcc:list"},
        {"<dcc:list xmlns:dcc=\"" + kDcc + "\">\r\n</dcc:list>\r\n",
         "<dcc:list" + no_dcc + " xmlns:dcc=\"" + kDcc + "\">\n</dcc:list>", kData + "/dcc:list"},
        {"<si:real a=\"1\"><si:value>1</si:value></si:real>",
         "<si:real" + all + " a=\"1\"><si:value>1</si:value></si:real>", kData + "/dcc:list/dcc:quantity/si:real"},
        {"<dcc:note>\rtext\u2028more\n", "<dcc:note" + all + ">\ntext\nmore", kData + "/dcc:note"},
    };
    for (const auto& c : cases) {
        auto [prepared, path] = schema->_process_subschema(c.fragment);
        EXPECT_EQ(prepared, c.prepared);
        EXPECT_EQ(path, c.path);
    }
}

TEST_F(FixtureRelease, FragmentDeclarationsDropATrailingHash) {
    schema->processor().namespaces().add_if_absent("h", "urn:h#");
    // The fragment already declares the other four prefixes, so h is the only one inserted and its
    // value can be checked on its own. Prefixes are left out by name; the made-up values x, y and
    // z play no part.
    auto [prepared, path] = schema->_process_subschema("<dcc:note xmlns:si=\"x\" xmlns:dcc=\"y\" xmlns:xs=\"z\" "
                                                       "xmlns:xml=\"http://www.w3.org/XML/1998/namespace\">a</dcc:note>");
    EXPECT_TRUE(prepared.starts_with("<dcc:note xmlns:h=\"urn:h\" xmlns:si=")) << prepared;
}

TEST_F(FixtureRelease, FragmentPreparationErrors) {
    struct Case {
        std::string fragment;
        std::string message;
    };
    // The name is read from the first line without its outer angle brackets, up to the first
    // space. So '<dcc:orphan>x</dcc:orphan>' gives 'dcc:orphan>x</dcc:orphan', while '<si:constant
    // a="1"/>' gives 'si:constant'. A start tag without attributes thus has to stand alone on its
    // line, which is why the fragments in these tests break the line after it. A leading space, an
    // XML declaration or an empty text gives no usable name at all.
    const Case cases[] = {
        {"<?xml version=\"1.0\"?>\n<dcc:list/>", kInvalidElement},
        {" <dcc:list>\n</dcc:list>", kInvalidElement},
        {"", kInvalidElement},
        {"<q:list a=\"1\"/>", "Unknown namespace 'q' specified for the element for the schema version 9.0.0."},
        {"<dcc:orphan>x</dcc:orphan>",
         "Element 'dcc:orphan>x</dcc:orphan' is not considered within the rules of schema version 9.0.0."},
        {"<dcc:list><dcc:quantity/>\n</dcc:list>",
         "Element 'dcc:list><dcc:quantity/' is not considered within the rules of schema version 9.0.0."},
        {"<si:constant a=\"1\"/>", "Element 'si:constant' is not considered within the rules of schema version 9.0.0."},
    };
    for (const auto& c : cases) {
        try {
            schema->_process_subschema(c.fragment);
            ADD_FAILURE() << c.fragment;
        } catch (const DccSchemaError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST_F(FixtureRelease, ValidDocumentAsPathTextOrSource) {
    const std::string path = kFixtureData + "cert_valid.xml";
    // A plain string may hold either a path or the XML text itself, and both must lead to the same
    // result as a source object made from the path.
    EXPECT_TRUE(schema->validate_dcc(path).empty());
    EXPECT_TRUE(schema->validate_dcc(valid_document()).empty());
    EXPECT_TRUE(schema->validate_dcc(DccSourceContent(std::filesystem::path(path))).empty());
    EXPECT_TRUE(schema->is_valid(path));
    EXPECT_TRUE(schema->is_valid(valid_document()));
}

TEST_F(FixtureRelease, FindingsInDocumentOrderAsLinesAndRecords) {
    std::string document = replaced(valid_document(), ">DE<", ">XX<");
    document = replaced(document, "tableDimension=\"1\"", "tableDimension=\"one\"");
    // The country code stands in the administrative data, ahead of the measurement results, so its
    // finding comes first. An attribute's finding carries the path of its element and names the
    // attribute in the message.
    const std::vector<std::string> expected = {
        "[Element '/dcc:digitalCalibrationCertificate/dcc:administrativeData/dcc:coreData/dcc:countryCode'] -> "
        "value 'XX' is not one of the values the enumeration allows.",
        "[Element '" + kData + "/dcc:list'] -> attribute 'tableDimension': value 'one' is not a valid integer.",
    };
    EXPECT_EQ(schema->validate_dcc(document), expected);
    auto records = schema->validate_dcc_records(document);
    ASSERT_EQ(records.size(), 2u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The records must be of the validation kind, and their messages must match the lines word
        // for word, so a caller can use either form.
        ASSERT_TRUE(std::holds_alternative<DccSchemaValidationError>(records[i]));
        EXPECT_EQ(std::get<DccSchemaValidationError>(records[i]).msg(), expected[i]);
    }
    EXPECT_FALSE(schema->is_valid(document));
}

TEST_F(FixtureRelease, FragmentsAreValidatedAtTheirFirstSchemaPath) {
    EXPECT_TRUE(schema->validate_dcc("<si:real>\n  <si:value>1.5</si:value>\n  <si:unit>\\metre</si:unit>\n</si:real>")
                    .empty());
    // The schema path only decides which declaration the fragment is checked against. The reported
    // path starts at the fragment's own root.
    EXPECT_EQ(schema->validate_dcc("<si:real>\n  <si:value>x</si:value>\n  <si:unit>\\metre</si:unit>\n</si:real>"),
              std::vector<std::string>{
                  "[Element '/si:real/si:value'] -> value 'x' holds a character that is not allowed in a number."});
    EXPECT_TRUE(schema->is_valid("<dcc:list tableDimension=\"1\">\n<dcc:quantity><si:real><si:value>1</si:value>"
                                 "<si:unit>\\one</si:unit></si:real></dcc:quantity>\n</dcc:list>"));
}

TEST_F(FixtureRelease, PreparationFailureIsTheOnlyFinding) {
    const std::string fragment = "<?xml version=\"1.0\"?>\n<dcc:list/>";
    EXPECT_EQ(schema->validate_dcc(fragment), std::vector<std::string>{kInvalidElement});
    auto records = schema->validate_dcc_records(fragment);
    ASSERT_EQ(records.size(), 1u);
    // A fragment that cannot be prepared yields a record of another type than a validation
    // finding. Code that reads records has to handle both; finding_message gives the text for this
    // one.
    ASSERT_TRUE(std::holds_alternative<DccSchemaError>(records[0]));
    EXPECT_EQ(finding_message(records[0]), kInvalidElement);
    EXPECT_FALSE(schema->is_valid(fragment));
    EXPECT_FALSE(schema->is_valid("<dcc:orphan a=\"1\">x</dcc:orphan>"));
}

TEST_F(FixtureRelease, MalformedSourcesFailValidationAndAreNotValid) {
    const std::string truncated = replaced(valid_document(), "</dcc:digitalCalibrationCertificate>", "");
    EXPECT_THROW(schema->validate_dcc(truncated), xsd::ParseError);
    EXPECT_FALSE(schema->is_valid(truncated));
    // The first line holds a proper start tag, so preparation succeeds and the missing end tag is
    // met by the parser. That is why an exception is expected here and not a finding.
    const std::string broken_fragment = "<si:real>\n<si:value>1</si:value>\n";
    EXPECT_THROW(schema->validate_dcc(broken_fragment), xsd::ParseError);
    EXPECT_FALSE(schema->is_valid(broken_fragment));
}

TEST_F(FixtureRelease, UnbuildableLocationFailsEveryLaterRebuild) {
    // The location names a file that does not exist. Unlike ill-formed XML, which is_valid reports
    // as false, this failure passes through is_valid as an exception.
    std::string document = replaced(valid_document(), "xsi:schemaLocation=\"https://example.org/dcc cert.xsd\"",
                                    "xsi:schemaLocation=\"urn:gone /no/such/gone.xsd\"");
    EXPECT_THROW(schema->validate_dcc(document), RuntimeError);
    EXPECT_THROW(schema->is_valid(document), RuntimeError);
    // No document is handed over here, so the call fails because of the location kept from before.
    // The object cannot be rebuilt from then on.
    EXPECT_THROW(schema->_build_schema(), RuntimeError);
}

}  // namespace
}  // namespace calyra

namespace calyra {
namespace {

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Crafted documents at the edges: one finding per fault, each one line.
TEST_F(FixtureRelease, CraftedDocumentsGiveTheseLines) {
    const std::string item = "/dcc:digitalCalibrationCertificate/dcc:administrativeData/dcc:items/dcc:item";
    const std::string count = "<dcc:count>2</dcc:count>";
    const std::string quantity = "<dcc:quantity refType=\"basic\">";
    // After dcc:name and the optional dcc:count the model allows nothing more, so whatever the
    // cases insert behind the count is unexpected and no other element is offered in its place.
    const std::string item_model = "; the content model is '(name,count?)'.";
    struct Case {
        const char* name;
        std::string source;
        std::vector<std::string> lines;
    };
    // An unexpected element is reported once and its content is passed over: 4000 nested elements,
    // still within the nesting bound, give one line. Line feeds and tabs in a value are written as
    // \n and \t, so a finding stays on one line. A DTD that is merely named causes no failure. A
    // reference without a target is a finding in a complete document but not in a fragment, whose
    // target may lie outside it.
    const Case cases[] = {
        {"foreign namespace block",
         replaced(valid_document(), count,
                  count + "<ds:Signature xmlns:ds=\"urn:ds\" Id=\"s\"><ds:SignedInfo/></ds:Signature>"),
         {"[Element '" + item + "'] -> element 'ds:Signature' is not expected here" + item_model}},
        {"unknown element", replaced(valid_document(), count, count + "<dcc:bogus a=\"1\"><dcc:x/></dcc:bogus>"),
         {"[Element '" + item + "'] -> element 'dcc:bogus' is not expected here" + item_model}},
        {"element of a wrong namespace", replaced(valid_document(), count, count + "<si:count>2</si:count>"),
         {"[Element '" + item + "'] -> element 'si:count' is not expected here" + item_model}},
        {"nested unknown elements",
         replaced(valid_document(), count, count + repeated("<u:x xmlns:u=\"urn:u\">", 4000) + repeated("</u:x>", 4000)),
         {"[Element '" + item + "'] -> element 'u:x' is not expected here" + item_model}},
        {"missing required child", replaced(valid_document(), "<dcc:name><dcc:content lang=\"en\">Thermometer</dcc:content></dcc:name>", ""),
         {"[Element '" + item + "'] -> element 'dcc:count' is not expected here; expected here is 'dcc:name'" +
          item_model}},
        {"line break and control characters in a value", replaced(valid_document(), ">DE<", ">D&#10;E\t<"),
         {"[Element '/dcc:digitalCalibrationCertificate/dcc:administrativeData/dcc:coreData/dcc:countryCode'] -> "
          "value 'D\\nE\\t' is not one of the values the enumeration allows."}},
        {"values longer than the processor's messages",
         replaced(replaced(valid_document(), ">DE<", ">" + std::string(3000, 'X') + "<"), ">2<",
                  ">" + std::string(2500, '9') + "x<"),
         {"[Element '/dcc:digitalCalibrationCertificate/dcc:administrativeData/dcc:coreData/dcc:countryCode'] -> "
          "value '" + std::string(3000, 'X') + "' is not one of the values the enumeration allows.",
          "[Element '" + item + "/dcc:count'] -> value '" + std::string(2500, '9') + "x' is not a valid integer."}},
        {"external DTD named", replaced(valid_document(), "<dcc:digitalCalibrationCertificate",
                                        "<!DOCTYPE dcc:digitalCalibrationCertificate SYSTEM \"http://example.invalid/x.dtd\">\n"
                                        "<dcc:digitalCalibrationCertificate"),
         {}},
        {"prefixes as generic tools write them", 
         replaced_everywhere(replaced_everywhere(replaced(valid_document(), "xmlns:si=", "xmlns:ns0="), "<si:", "<ns0:"),
                             "</si:", "</ns0:"),
         {}},
        {"unresolved reference in a complete document", replaced(valid_document(), quantity, "<dcc:quantity itemRef=\"far\">"),
         {"[Element '/dcc:digitalCalibrationCertificate/dcc:measurementResults/dcc:measurementResult/dcc:data/"
          "dcc:list/dcc:quantity'] -> ID attribute 'far' is referenced but was never declared."}},
        {"reference leaving a fragment",
         "<dcc:list>\n<dcc:quantity itemRef=\"far\"><si:real><si:value>1</si:value><si:unit>\\one</si:unit></si:real>"
         "</dcc:quantity>\n</dcc:list>",
         {}},
    };
    for (const auto& c : cases) EXPECT_EQ(schema->validate_dcc(c.source), c.lines) << c.name;
}

TEST_F(FixtureRelease, CraftedDocumentsBeyondTheReadingBounds) {
    struct Case {
        const char* name;
        std::string source;
        std::string message;
    };
    // The whole start tag is 93 characters long, which enters into the column expected for the
    // nesting case.
    const std::string root = "<dcc:digitalCalibrationCertificate xmlns:dcc=\"" + kDcc + "\" schemaVersion=\"9.0.0\">";
    // The root is the first level, so the 5000th dcc:x is one too many. It starts after 93 + 4999
    // * 7 = 35086 characters, which is column 35087. The entity case would make 200 * 10000 =
    // 2000000 characters from a text of little more than 10000, so five times its size lies far
    // below the minimum of 1000000 and that minimum applies.
    const Case cases[] = {
        {"nesting", root + repeated("<dcc:x>", 5000) + repeated("</dcc:x>", 5000) + "</dcc:digitalCalibrationCertificate>",
         "The XML text exceeds the nesting bound: elements nest more than 5000 levels deep (line 1, column 35087)."},
        {"external entity",
         "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>\n" + root + "&e;</dcc:digitalCalibrationCertificate>",
         "The XML text refers to the external entity 'file:///etc/hostname'; external entities are not loaded."},
        {"entity expansion",
         "<!DOCTYPE x [<!ENTITY e \"" + repeated("x", 10000) + "\">]>\n" + root + repeated("&e;", 200) +
             "</dcc:digitalCalibrationCertificate>",
         "The XML text exceeds the entity expansion bound: its entity references would make more than 1000000 "
         "characters of text (5 times the size of the text, at least 1000000)."},
    };
    for (const auto& c : cases) {
        try {
            schema->validate_dcc(c.source);
            // Going over a bound has to throw. Returned findings, or none, would both count as
            // having read the document.
            ADD_FAILURE() << c.name << " was read";
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
        }
    }
}

}  // namespace
}  // namespace calyra
