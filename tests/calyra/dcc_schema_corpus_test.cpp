// The schema object on the published certificates and the bundled schemas,
// and, when CALYRA_CORPUS is set, on certificates of other projects.

#include <gtest/gtest.h>

#include "calyra/dcc_schema.h"
#include "common/corpus_release.h"
#include "common/offline.h"
#include "common/temp_dir.h"
#include "common/text_edits.h"

namespace calyra {
namespace {

using testing::replaced;

using testing::certificates_dir;
using testing::read_file;

const std::string kCore = "/dcc:digitalCalibrationCertificate/dcc:administrativeData/dcc:coreData";

// The first element `name` of `text` with everything inside it, as a file
// of its own would hold it.
std::string cut_element(const std::string& text, const std::string& name) {
    // A start tag without attributes is looked for over the whole text first; one with attributes
    // is taken only when there is none. If neither occurs, start stays npos, the loop is never
    // entered and the result is empty, so callers check for that before they use it.
    std::size_t start = text.find("<" + name + ">");
    if (start == std::string::npos) start = text.find("<" + name + " ");
    // Counts the open elements of this name, so that an element nested in another of the same name
    // does not end the cut early. The first pass stands on the '<' and counts nothing; the second
    // finds the name one character later and sets depth to 1. A start counts only when '>' or a
    // space follows the name, which keeps out longer names that begin the same.
    int depth = 0;
    for (std::size_t at = start; at != std::string::npos; at = text.find(name, at + 1)) {
        if (text.compare(at - 1, 1, "<") == 0 && (text[at + name.size()] == '>' || text[at + name.size()] == ' '))
            ++depth;
        else if (text.compare(at - 2, 2, "</") == 0 && --depth == 0)
            return text.substr(start, at + name.size() + 1 - start);
    }
    return {};
}

// Puts both releases into their version folders of the schema cache before each test, so that a
// DccSchema built from a bare version number finds its main schema there.
class CorpusRelease : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* version : {"3.1.1", "3.1.2"})
            testing::lay_corpus_release(cache_dir_path() / version, version);
    }
    static std::string certificate(const std::string& name) { return read_file(certificates_dir() / name); }
};

TEST_F(CorpusRelease, EveryCertificateIsValidForItsRelease) {
    for (const auto& [name, version] : testing::CORPUS_CERTIFICATES) {
        DccSourceContent source(certificates_dir() / name);
        DccSchema schema(version);
        EXPECT_EQ(schema.validate_dcc(source), std::vector<std::string>{}) << name;
        EXPECT_TRUE(schema.is_valid(source)) << name;
        // The single source is the release's main schema: whatever locations the certificate
        // names, processing it must not have added another.
        EXPECT_EQ(schema.schema_sources().size(), 1u);
    }
}

TEST_F(CorpusRelease, InjectedFaultsGiveTheirFindings) {
    const std::string original = certificate("dcc_gp_humidity_v1.0.xml");
    struct Case {
        std::string from;
        std::string to;
        // The beginnings of the expected findings, in the order they are reported. A case may
        // produce more findings than it lists.
        std::vector<std::string> lines;
    };
    // Each case is one edit of a valid certificate. February 1957 had 28 days, hence the upper
    // bound in the first message. The bogus element stands right after endPerformanceDate, so the
    // schema still waits for performanceLocation there. Taking out the country code is reported at
    // coreData, against an element and not a value.
    const Case cases[] = {
        {"<dcc:beginPerformanceDate>1957-08-13<", "<dcc:beginPerformanceDate>1957-02-30<",
         {"[Element '" + kCore + "/dcc:beginPerformanceDate'] -> value '1957-02-30' is not valid: the day must lie "
                                 "between 1 and 28."}},
        {"<dcc:performanceLocation>laboratory<", "<dcc:performanceLocation>moon<",
         {"[Element '" + kCore + "/dcc:performanceLocation'] -> value 'moon' is not one of the values the "
                                 "enumeration allows."}},
        {"<dcc:endPerformanceDate>1957-08-14</dcc:endPerformanceDate>",
         "<dcc:endPerformanceDate>1957-08-14</dcc:endPerformanceDate><dcc:bogus/>",
         {"[Element '" + kCore + "'] -> element 'dcc:bogus' is not expected here; expected here is "
                                 "'dcc:performanceLocation'; the content model is '(countryCodeISO3166_1,"}},
        {"<dcc:countryCodeISO3166_1>DE</dcc:countryCodeISO3166_1>", "", {"[Element '" + kCore + "'] -> element "}},
        // Longer than the processor's messages: the value comes from the document.
        {"<dcc:countryCodeISO3166_1>DE<", "<dcc:countryCodeISO3166_1>" + std::string(2100, 'A') + "<",
         {"[Element '" + kCore + "/dcc:countryCodeISO3166_1'] -> value '" + std::string(2100, 'A') +
          "' does not match the pattern '[A-Z]{2}'."}},
    };
    DccSchema schema("3.1.2");
    for (const auto& c : cases) {
        auto lines = schema.validate_dcc(replaced(original, c.from, c.to));
        // Has to stop the test on failure, because the loop below indexes lines by the length of
        // the expected list.
        ASSERT_GE(lines.size(), c.lines.size()) << c.to;
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_TRUE(lines[i].starts_with(c.lines[i])) << lines[i];
    }
}

TEST_F(CorpusRelease, MalformedCertificateFails) {
    DccSchema schema("3.1.2");
    // Dropping an end tag makes the text ill-formed rather than invalid. validate_dcc then throws
    // instead of returning findings, while is_valid answers false for the same text.
    const std::string broken = replaced(certificate("dcc_gp_humidity_v1.0.xml"), "</dcc:coreData>", "");
    EXPECT_THROW(schema.validate_dcc(broken), xsd::ParseError);
    EXPECT_FALSE(schema.is_valid(broken));
}

TEST_F(CorpusRelease, FragmentsCutFromCertificatesValidate) {
    DccSchema schema("3.1.1");
    const std::string table = cut_element(certificate("dcc_gp_temperature_typical_v12.xml"), "dcc:list");
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(schema.validate_dcc(table), std::vector<std::string>{});
    const std::string real = cut_element(certificate("dcc_gp_humidity_v1.0.xml"), "si:real");
    ASSERT_FALSE(real.empty());
    EXPECT_EQ(schema.validate_dcc(real), std::vector<std::string>{});

    // The extra letter leaves the XML well-formed, so the fault comes back as a finding. Its path
    // begins at the fragment's own root, si:real, and not at the root of a certificate.
    const std::string bad_real = replaced(real, "<si:value>", "<si:value>x");
    auto lines = schema.validate_dcc(bad_real);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("[Element '/si:real/si:value'] -> value 'x")) << lines[0];
}

TEST_F(CorpusRelease, FragmentNameFailures) {
    DccSchema schema("3.1.2");
    // A fragment's name has to pass three steps: it carries a prefix, the prefix is known to the
    // schema, and the schema has a place for the element. The XML declaration fails the first,
    // since the name is taken from the first line. Each failure is returned as the only finding,
    // not thrown.
    EXPECT_EQ(schema.validate_dcc("<?xml version=\"1.0\"?>\n<dcc:list>\n</dcc:list>"),
              std::vector<std::string>{"Invalid element provided. The element name must be defined with its "
                                       "namespace. E.G.: 'dcc:list' or 'si:real'."});
    EXPECT_EQ(schema.validate_dcc("<foo:list>\n</foo:list>"),
              std::vector<std::string>{
                  "Unknown namespace 'foo' specified for the element for the schema version 3.1.2."});
    EXPECT_EQ(schema.validate_dcc("<dcc:nothingLikeThis>\n</dcc:nothingLikeThis>"),
              std::vector<std::string>{"Element 'dcc:nothingLikeThis' is not considered within the rules of "
                                       "schema version 3.1.2."});
}

TEST_F(CorpusRelease, FirstSchemaPathOfCommonElements) {
    DccSchema schema("3.1.2");
    EXPECT_EQ(schema.find_valid_xpaths_lazily("dcc:list").next(),
              "/dcc:digitalCalibrationCertificate/dcc:administrativeData/dcc:statements/dcc:statement/dcc:data/"
              "dcc:list");
    EXPECT_EQ(schema.find_valid_xpaths_lazily("si:real").next(),
              "/dcc:digitalCalibrationCertificate/dcc:administrativeData/dcc:statements/dcc:statement/dcc:data/"
              "dcc:quantity/si:real");
}


// Certificates written by other projects' tools state no licence, so they
// are read only from CALYRA_CORPUS. Offline, against the bundled releases.
TEST(ThirdPartyCertificates, ValidateAgainstTheBundledReleasesOffline) {
    const auto corpus = testing::corpus_dir();
    if (corpus.empty())
        GTEST_SKIP() << "CALYRA_CORPUS is not set: the third-party certificates of its dcc-current/ folder state no "
                        "licence and are not kept in the repository";
    const testing::NoNetwork offline;
    // Both settings are overridden for this test, so that values from the caller's environment
    // cannot decide where the schemas come from.
    testing::ScopedEnv release("CALYRA_DCC_RELEASE_URL", "");
    testing::ScopedEnv mirror("CALYRA_SCHEMA_MIRROR", "");
    struct Case {
        const char* file;
        const char* version;
        bool valid;
    };
    for (const Case& c : {Case{"generated_mass_3.3.0.xml", "3.3.0", true}, Case{"dcc_example_3.2.0.xml", "3.2.0", true},
                          Case{"filled_3.3.0.xml", "3.3.0", false}}) {
        SCOPED_TRACE(c.file);
        DccSourceContent source(corpus / "dcc-current" / c.file);
        DccSchema schema(c.version);
        // Only the presence of findings is compared, not their text; the last certificate is
        // expected to have at least one.
        EXPECT_EQ(schema.validate_dcc(source).empty(), c.valid);
    }
}

}  // namespace
}  // namespace calyra
