/*
 * Checks the good-practice rules for calibration certificates: which rule fires, at which path and
 * place, and with what words. The rule tests take a certificate text, change it by exact text
 * replacement, run check_practice on the result and compare the findings as rule names or as whole
 * lines. PracticeVariant edits full certificates and compares with the findings before the edit,
 * while PracticeEdgeCase and the tests of the reasons edit the small text SMALL. Certificates that
 * are not kept with the tests come from a corpus folder, and their cases are skipped when it is
 * not set. The last tests feed documents that are not valid certificates, or not XML.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "calyra/finding_format.h"
#include "calyra/iso_codes.h"
#include "calyra/practice_rules.h"
#include "common/corpus_release.h"
#include "common/temp_dir.h"
#include "common/text_edits.h"
#include "calyra/errors.h"

namespace calyra {
namespace {

using testing::replaced;

// Here the source is built from the document text; the certificate tests hand the same constructor
// a path. They therefore assert file_path(), so that a path that was not opened as a file cannot
// pass for content.
std::vector<Finding> practice_of(const std::string& text) { return check_practice(DccSourceContent(text)); }

// The findings as "RULE path: reason" lines, for readable failures.
std::vector<std::string> lines_of(const std::vector<Finding>& findings) {
    std::vector<std::string> lines;
    // Line, column and severity are left out. Two lists of lines can thus be compared even when an
    // edit has moved the elements behind it to other places.
    for (const auto& finding : findings) lines.push_back(finding.rule + " " + finding.path + ": " + finding.reason);
    return lines;
}

// Keeps order and duplicates: two findings of one rule give its name twice, which the expected
// lists rely on.
std::vector<std::string> rules_of(const std::vector<Finding>& findings) {
    std::vector<std::string> rules;
    for (const auto& finding : findings) rules.push_back(finding.rule);
    return rules;
}

// The offset of a line and column (from 1, columns in characters) in `text`.
std::size_t offset_of(const std::string& text, std::size_t line, std::size_t column) {
    std::size_t at = 0;
    for (std::size_t l = 1; l < line; ++l) at = text.find('\n', at) + 1;
    // One character is its first byte plus the UTF-8 continuation bytes after it, which have the
    // bit pattern 10xxxxxx. In 'Größe' column 4, the ß, is offset 4 and not 3, because the ö
    // before it takes two bytes.
    for (std::size_t c = 1; c < column; ++c) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
}

// The name of the element a path ends at: "/a/b:c[2]/@lang" -> "b:c".
std::string element_named(const std::string& path) {
    std::string rest = path;
    // A finding about an attribute is placed at the element that carries it, so the attribute step
    // is dropped first.
    if (auto attribute = rest.rfind("/@"); attribute != std::string::npos) rest.resize(attribute);
    std::string name = rest.substr(rest.rfind('/') + 1);
    // Without an index find gives npos, and substr then returns the whole name.
    return name.substr(0, name.find('['));
}

// ---- the registry

TEST(PracticeRegistry, NamesEveryRuleOnceWithItsTexts) {
    std::set<std::string_view> ids;
    for (const auto& rule : practice_rules()) {
        // insert() reports false in its second member when the id was already there, which is how
        // a duplicate shows up.
        EXPECT_TRUE(ids.insert(rule.id).second) << rule.id;
        EXPECT_TRUE(rule.id.starts_with("DCC-")) << rule.id;
        EXPECT_FALSE(rule.short_description.empty()) << rule.id;
        EXPECT_GT(rule.full_description.size(), rule.short_description.size()) << rule.id;
        // Compares addresses, not contents: the lookup must return the entry of the registry
        // itself, so practice_rules() has to hand out the same storage on each call.
        EXPECT_EQ(find_practice_rule(rule.id), &rule);
    }
    // An unknown id gives a null pointer, so a caller must know the id is registered before it
    // reads through the result.
    EXPECT_EQ(find_practice_rule("DCC-NONE"), nullptr);
}

TEST(PracticeLine, EndsTheMessageWithTheRule) {
    // The finding is an error, yet the one-line form shows no severity, just the rule in brackets
    // at the end.
    Finding finding =
        make_finding(FindingKind::practice, Severity::error, "DCC-DATES", "/dcc:a/dcc:b", "Something is wrong.");
    EXPECT_EQ(one_line_message(finding), "[Element '/dcc:a/dcc:b'] -> Something is wrong. [DCC-DATES]");
}

// ---- code tables

struct CodeCase {
    const char* code;
    bool assigned;
};

TEST(IsoCodes, KnowsAssignedCountryCodesOnly) {
    // AD and ZW are the first and last assigned codes in the alphabet, which covers both ends of a
    // table. EU and UK are reserved and XK is in the user-assigned range, so none of the three
    // counts as assigned. Case and length matter as well: 'de', 'DEU', 'D' and the empty text are
    // refused.
    const CodeCase cases[] = {{"DE", true}, {"US", true}, {"GB", true}, {"AD", true},  {"ZW", true},
                              {"SS", true}, {"XX", false}, {"EU", false}, {"UK", false}, {"XK", false},
                              {"de", false}, {"DEU", false}, {"", false}, {"D", false}};
    for (const auto& c : cases) EXPECT_EQ(is_iso3166_alpha2(c.code), c.assigned) << c.code;
}

TEST(IsoCodes, KnowsLanguageCodesOnly) {
    // Here lower case is the accepted form, the reverse of the country codes. The cases again
    // include both alphabetical ends, 'aa' and 'zu'. 'iw' is the withdrawn code for Hebrew and is
    // refused, as is the three-letter 'deu'.
    const CodeCase cases[] = {{"de", true}, {"en", true}, {"pt", true},  {"aa", true},  {"zu", true},
                              {"xx", false}, {"iw", false}, {"qq", false}, {"DE", false}, {"deu", false},
                              {"", false}};
    for (const auto& c : cases) EXPECT_EQ(is_iso639_1(c.code), c.assigned) << c.code;
}

// ---- one variant of a corpus certificate per rule

struct Variant {
    // Becomes part of the test name, so it may hold letters, digits and underscores only and must
    // be unique in the table.
    const char* name;
    const char* file;  // below the corpus
    // Pairs of old and new text, applied one after the other. The old text has to match the
    // certificate byte for byte, tabs and line breaks included.
    std::vector<std::pair<std::string, std::string>> edits;
    std::string rule;
    // One edit can cause several findings: taking the methods out of the mass certificate gives
    // nine, the first of them at quantity[0] of result[0].
    std::size_t count;           // findings of the rule
    std::string path;            // of the first of them
};

void PrintTo(const Variant& v, std::ostream* out) { *out << v.name; }

// The folder in front decides where a file is looked for, see certificate_path: names under dcc/
// belong to the kept certificates, names under dcc-current/ need the corpus folder.
const char* const TYPICAL = "dcc/dcc_gp_temperature_typical_v12.xml";
const char* const HUMIDITY = "dcc/dcc_gp_humidity_v1.0.xml";
const char* const MASS = "dcc-current/generated_mass_3.3.0.xml";
const char* const EXAMPLE = "dcc-current/dcc_example_3.2.0.xml";

// The strings and tables below are built from this one during static initialisation, which runs in
// order of definition within a source file, so it has to stay above them. In the expected paths an
// index counts from 0 and appears only where siblings share a name: usedLangCodeISO639_1[2] is the
// third such element, while coreData, which occurs once, has none.
const std::string ROOT = "/dcc:digitalCalibrationCertificate";
const std::string CORE = ROOT + "/dcc:administrativeData/dcc:coreData";
const std::string TYPICAL_TABLE = ROOT +
                                  "/dcc:measurementResults/dcc:measurementResult/dcc:results/dcc:result/dcc:data/"
                                  "dcc:list";

// One cause is meant to give findings of one rule. A lang of 'xx' is no known code and fires
// DCC-LANGUAGE-CODE without also being called undeclared, while 'fr' is a known code and fires
// DCC-LANGUAGE-DECLARED. A mandatory 'fr' that is not among the used languages is reported once at
// its declaration and not again at each text that lacks French. A hybrid with lists of 4 and 5
// values is reported at the hybrid, as neither list is wrong by itself; a unit or uncertainty list
// that does not fit is reported at that list.
const Variant VARIANTS[] = {
    {"begin_after_end", TYPICAL,
     {{"<dcc:beginPerformanceDate>1957-08-13", "<dcc:beginPerformanceDate>1957-08-14"}},
     "DCC-DATES", 1, CORE + "/dcc:beginPerformanceDate"},
    {"end_after_issue", MASS,
     {{"<dcc:performanceLocation>laboratory</dcc:performanceLocation>",
       "<dcc:performanceLocation>laboratory</dcc:performanceLocation><dcc:issueDate>2026-07-31</dcc:issueDate>"}},
     "DCC-DATES", 1, CORE + "/dcc:endPerformanceDate"},
    {"received_after_end", TYPICAL,
     {{"<dcc:beginPerformanceDate>", "<dcc:receiptDate>1957-08-14</dcc:receiptDate><dcc:beginPerformanceDate>"}},
     "DCC-RECEIPT-DATE", 1, CORE + "/dcc:receiptDate"},
    {"unassigned_certificate_country", TYPICAL,
     {{"<dcc:countryCodeISO3166_1>DE<", "<dcc:countryCodeISO3166_1>XX<"}},
     "DCC-COUNTRY-CODE", 1, CORE + "/dcc:countryCodeISO3166_1"},
    {"unassigned_laboratory_country", TYPICAL,
     {{"<dcc:countryCode>DE<", "<dcc:countryCode>EU<"}},
     "DCC-COUNTRY-CODE", 1,
     ROOT + "/dcc:administrativeData/dcc:calibrationLaboratory/dcc:contact/dcc:location/dcc:countryCode"},
    {"unknown_used_language", TYPICAL,
     {{"<dcc:usedLangCodeISO639_1>en</dcc:usedLangCodeISO639_1>",
       "<dcc:usedLangCodeISO639_1>en</dcc:usedLangCodeISO639_1><dcc:usedLangCodeISO639_1>qq</"
       "dcc:usedLangCodeISO639_1>"}},
     "DCC-LANGUAGE-CODE", 1, CORE + "/dcc:usedLangCodeISO639_1[2]"},
    {"unknown_lang_attribute", TYPICAL,
     {{"<dcc:content lang=\"en\">Order no.", "<dcc:content lang=\"xx\">Order no."}},
     "DCC-LANGUAGE-CODE", 1,
     CORE + "/dcc:identifications/dcc:identification/dcc:name/dcc:content[1]/@lang"},
    {"undeclared_lang_attribute", TYPICAL,
     {{"<dcc:content lang=\"en\">Order no.", "<dcc:content lang=\"fr\">Order no."}},
     "DCC-LANGUAGE-DECLARED", 1,
     CORE + "/dcc:identifications/dcc:identification/dcc:name/dcc:content[1]/@lang"},
    {"undeclared_mandatory_language", TYPICAL,
     {{"<dcc:mandatoryLangCodeISO639_1>de</dcc:mandatoryLangCodeISO639_1>",
       "<dcc:mandatoryLangCodeISO639_1>de</dcc:mandatoryLangCodeISO639_1><dcc:mandatoryLangCodeISO639_1>fr</"
       "dcc:mandatoryLangCodeISO639_1>"}},
     "DCC-LANGUAGE-DECLARED", 1, CORE + "/dcc:mandatoryLangCodeISO639_1[1]"},
    {"used_language_twice", TYPICAL,
     {{"<dcc:usedLangCodeISO639_1>en</dcc:usedLangCodeISO639_1>",
       "<dcc:usedLangCodeISO639_1>en</dcc:usedLangCodeISO639_1><dcc:usedLangCodeISO639_1>en</"
       "dcc:usedLangCodeISO639_1>"}},
     "DCC-LANGUAGE-ONCE", 1, CORE + "/dcc:usedLangCodeISO639_1[2]"},
    {"text_without_mandatory_language", TYPICAL,
     {{"<dcc:content lang=\"de\">Auftrags Nr.", "<dcc:content lang=\"en\">Auftrags Nr."}},
     "DCC-MANDATORY-LANGUAGE", 1, CORE + "/dcc:identifications/dcc:identification/dcc:name"},
    {"list_with_two_spaces", TYPICAL,
     {{"306.248 373.121", "306.248  373.121"}},
     "DCC-LIST-SPACING", 1,
     TYPICAL_TABLE + "/dcc:quantity[0]/si:hybrid/si:realListXMLList[0]/si:valueXMLList"},
    {"list_over_two_lines", TYPICAL,
     {{"306.248 373.121", "306.248\n373.121"}},
     "DCC-LIST-SPACING", 1,
     TYPICAL_TABLE + "/dcc:quantity[0]/si:hybrid/si:realListXMLList[0]/si:valueXMLList"},
    {"list_with_leading_space", TYPICAL,
     {{"<si:valueXMLList>306.248", "<si:valueXMLList> 306.248"}},
     "DCC-LIST-SPACING", 1,
     TYPICAL_TABLE + "/dcc:quantity[0]/si:hybrid/si:realListXMLList[0]/si:valueXMLList"},
    {"list_with_trailing_line_break", TYPICAL,
     {{"593.154</si:valueXMLList>", "593.154\n\t\t\t\t\t\t\t\t\t\t</si:valueXMLList>"}},
     "DCC-LIST-SPACING", 1,
     TYPICAL_TABLE + "/dcc:quantity[0]/si:hybrid/si:realListXMLList[0]/si:valueXMLList"},
    {"two_units_for_five_values", TYPICAL,
     {{"\\kelvin</si:unitXMLList>\n\t\t\t\t\t\t\t\t\t<si:expandedUncXMLList>",
       "\\kelvin \\kelvin</si:unitXMLList>\n\t\t\t\t\t\t\t\t\t<si:expandedUncXMLList>"}},
     "DCC-LIST-LENGTHS", 1, TYPICAL_TABLE + "/dcc:quantity[2]/si:realListXMLList/si:unitXMLList"},
    {"two_uncertainties_for_five_values", TYPICAL,
     {{"<si:uncertaintyXMLList>0.061<", "<si:uncertaintyXMLList>0.061 0.07<"}},
     "DCC-LIST-LENGTHS", 1,
     TYPICAL_TABLE + "/dcc:quantity[2]/si:realListXMLList/si:expandedUncXMLList/si:uncertaintyXMLList"},
    {"hybrid_of_different_lengths", TYPICAL,
     {{"33.098 99.971 175.103 250.169 320.004", "33.098 99.971 175.103 250.169"}},
     "DCC-LIST-LENGTHS", 1, TYPICAL_TABLE + "/dcc:quantity[0]/si:hybrid"},
    {"zero_coverage_factor", TYPICAL,
     {{"<si:coverageFactorXMLList>2<", "<si:coverageFactorXMLList>0<"}},
     "DCC-UNCERTAINTY", 1,
     TYPICAL_TABLE + "/dcc:quantity[2]/si:realListXMLList/si:expandedUncXMLList/si:coverageFactorXMLList"},
    {"coverage_probability_above_one", EXAMPLE,
     {{"<si:coverageProbability>0.9545<", "<si:coverageProbability>1.5<"}},
     "DCC-UNCERTAINTY", 1,
     ROOT + "/dcc:measurementResults/dcc:measurementResult/dcc:influenceConditions/dcc:influenceCondition/"
            "dcc:data/dcc:quantity/si:real/si:expandedUnc/si:coverageProbability"},
    {"negative_uncertainty", MASS,
     {{"<si:valueExpandedMU>0.000004<", "<si:valueExpandedMU>-0.000004<"}},
     "DCC-UNCERTAINTY", 1,
     ROOT + "/dcc:measurementResults/dcc:measurementResult/dcc:results/dcc:result[0]/dcc:data/dcc:list/"
            "dcc:quantity[2]/si:real/si:measurementUncertaintyUnivariate/si:expandedMU/si:valueExpandedMU"},
    {"release_differs_from_location", TYPICAL,
     {{"https://ptb.de/dcc/v3.1.1/dcc.xsd", "https://ptb.de/dcc/v3.1.2/dcc.xsd"}},
     "DCC-RELEASE", 1, ROOT},
    {"result_without_methods", MASS,
     {{"<dcc:usedMethods><dcc:usedMethod><dcc:name><dcc:content>Direct comparison</dcc:content></dcc:name>"
       "</dcc:usedMethod></dcc:usedMethods>",
       ""}},
     "DCC-METHODS", 9,
     ROOT + "/dcc:measurementResults/dcc:measurementResult/dcc:results/dcc:result[0]/dcc:data/dcc:list/"
            "dcc:quantity[0]"},
    {"no_main_signer", TYPICAL,
     {{"<dcc:mainSigner>true</dcc:mainSigner>", "<dcc:mainSigner>false</dcc:mainSigner>"}},
     "DCC-MAIN-SIGNER", 1, ROOT + "/dcc:administrativeData/dcc:respPersons"},
};

// The published certificates ("dcc/...") are kept with the tests; the
// third-party ones ("dcc-current/...") are read from CALYRA_CORPUS only.
std::optional<std::filesystem::path> certificate_path(const std::string& file) {
    // Cuts off the four characters of 'dcc/', since certificates_dir() already names that folder.
    // 'dcc-current/' does not match this prefix, because a hyphen stands where the slash would be.
    if (file.starts_with("dcc/")) return testing::certificates_dir() / file.substr(4);
    auto corpus = testing::corpus_dir();
    // No corpus folder is no failure: the callers turn the empty result into a skipped test.
    if (corpus.empty()) return std::nullopt;
    return corpus / file;
}

class PracticeVariant : public ::testing::TestWithParam<Variant> {};

// Each variant breaks one rule of a certificate: that rule fires where the
// certificate was changed, every other finding stays as it was, and each
// finding names where its element starts.
TEST_P(PracticeVariant, FiresItsRuleOnlyThere) {
    const Variant& variant = GetParam();
    auto path = certificate_path(variant.file);
    if (!path) GTEST_SKIP() << "CALYRA_CORPUS is not set: " << variant.file << " states no licence and is not kept here";
    DccSourceContent original(path->string());
    // Stops here if the path was not taken as a file; the checks below would otherwise run on
    // something other than the certificate.
    ASSERT_TRUE(original.file_path().has_value());
    std::string text = original.content();
    for (const auto& [from, to] : variant.edits) text = replaced(text, from, to);

    // Findings the certificate has before the edit. They are the yardstick for what must stay the
    // same afterwards.
    std::vector<Finding> before = check_practice(original);
    std::vector<Finding> after = practice_of(text);

    std::vector<Finding> of_rule, others;
    // Splits the findings into those of the rule under test and the rest, each group keeping its
    // order, so that the rest can be compared line by line with the state before.
    for (const auto& finding : after) (finding.rule == variant.rule ? of_rule : others).push_back(finding);
    // The unedited certificate must keep the rule, or an older finding would be counted as the
    // effect of the edit. Index 0 is in range, since the body runs only when there is a finding.
    for (const auto& finding : before) EXPECT_NE(finding.rule, variant.rule) << lines_of(before)[0];
    EXPECT_EQ(lines_of(others), lines_of(before));
    // An assertion that ends the test, because the next line reads the first element and must not
    // run on an empty list.
    ASSERT_EQ(of_rule.size(), variant.count) << ::testing::PrintToString(lines_of(after));
    EXPECT_EQ(of_rule[0].path, variant.path);
    for (const auto& finding : of_rule) {
        EXPECT_EQ(finding.kind, FindingKind::practice);
        // The severity comes from the registry, not from the table. The lookup result is read
        // through without a null check, so the rule of each variant has to be a registered id.
        EXPECT_EQ(finding.severity, find_practice_rule(variant.rule)->severity);
        ASSERT_GT(finding.line, 0u) << finding.path;
        // The place must hold in the edited text, where the change may have moved it. For a path
        // ending in dcc:content[1]/@lang the text there has to begin with '<dcc:content'; the
        // extra 1 in the length is for the angle bracket.
        std::size_t at = offset_of(text, finding.line, finding.column);
        EXPECT_EQ(text.substr(at, 1 + element_named(finding.path).size()), "<" + element_named(finding.path))
            << finding.path;
    }
}

// Names each test after its variant instead of by a number, so that a single one can be picked
// with a filter and stays the same when the table grows.
INSTANTIATE_TEST_SUITE_P(Rules, PracticeVariant, ::testing::ValuesIn(VARIANTS),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the corpus as published

struct Published {
    const char* file;
    std::vector<std::string> findings;  // "RULE path: reason"
};

void PrintTo(const Published& p, std::ostream* out) { *out << p.file; }

class PracticeOnCorpus : public ::testing::TestWithParam<Published> {};

// Whole lines are compared, so the order and the exact words of the findings are fixed as well. An
// empty list states that the certificate keeps the rules.
TEST_P(PracticeOnCorpus, FindsWhatTheCertificateHolds) {
    auto path = certificate_path(GetParam().file);
    if (!path) GTEST_SKIP() << "CALYRA_CORPUS is not set: " << GetParam().file << " states no licence and is not kept here";
    DccSourceContent source(path->string());
    ASSERT_TRUE(source.file_path().has_value());
    EXPECT_EQ(lines_of(check_practice(source)), GetParam().findings);
}

// In this certificate the results sit below two nested usedMethods elements, and the path follows
// the document as it is. Its six numbers are read as 11 values because five surplus spaces split
// them. No spacing rule fires, since a single space is a proper separator; only the count of the
// units, 6 against 1 or 11, gives it away.
const std::string FILLED_RESULTS =
    ROOT + "/dcc:measurementResults/dcc:usedMethods/dcc:usedMethods/dcc:results/dcc:result";

// The good-practice certificates and the two valid ones of other tools keep
// every rule. The template filled by hand writes thousands with a space
// ("3 000"), which a list reads as two values, so its six units no longer
// fit; and it marks none of its three persons as main signer.
INSTANTIATE_TEST_SUITE_P(
    Certificates, PracticeOnCorpus,
    ::testing::Values(
        Published{TYPICAL, {}}, Published{"dcc/dcc_gp_temperature_simplified_v12.xml", {}}, Published{HUMIDITY, {}},
        Published{MASS, {}}, Published{EXAMPLE, {}},
        Published{"dcc-current/filled_3.3.0.xml",
                  {"DCC-LIST-LENGTHS " + FILLED_RESULTS +
                       "[0]/dcc:quantity/si:hybrid/si:realListXMLList/si:unitXMLList: The list holds 6 items for 11 "
                       "values: it must hold 1 or 11.",
                   "DCC-LIST-LENGTHS " + FILLED_RESULTS +
                       "[1]/dcc:quantity/si:hybrid/si:realListXMLList/si:unitXMLList: The list holds 6 items for 11 "
                       "values: it must hold 1 or 11.",
                   "DCC-MAIN-SIGNER " + ROOT +
                       "/dcc:administrativeData/dcc:respPersons: No responsible person is marked as main signer."}}));

// ---- small certificates: what the rules read, and what they leave alone

// A certificate that keeps every rule, with one quantity in its results.
const std::string SMALL = R"(<dcc:digitalCalibrationCertificate xmlns:dcc="https://ptb.de/dcc" xmlns:si="https://ptb.de/si"
  xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
  xsi:schemaLocation="https://ptb.de/dcc https://ptb.de/dcc/v3.3.0/dcc.xsd" schemaVersion="3.3.0">
<dcc:administrativeData>
<dcc:coreData>
<dcc:countryCodeISO3166_1>DE</dcc:countryCodeISO3166_1>
<dcc:usedLangCodeISO639_1>de</dcc:usedLangCodeISO639_1>
<dcc:usedLangCodeISO639_1>en</dcc:usedLangCodeISO639_1>
<dcc:mandatoryLangCodeISO639_1>de</dcc:mandatoryLangCodeISO639_1>
<dcc:beginPerformanceDate>2024-05-01</dcc:beginPerformanceDate>
<dcc:endPerformanceDate>2024-05-02</dcc:endPerformanceDate>
</dcc:coreData>
<dcc:items><dcc:item><dcc:name><dcc:content lang="de">Waage</dcc:content><dcc:content lang="en">Balance</dcc:content></dcc:name></dcc:item></dcc:items>
<dcc:respPersons><dcc:respPerson><dcc:mainSigner>true</dcc:mainSigner></dcc:respPerson></dcc:respPersons>
</dcc:administrativeData>
<dcc:measurementResults><dcc:measurementResult>
<dcc:usedMethods><dcc:usedMethod/></dcc:usedMethods>
<dcc:results><dcc:result><dcc:data>
<dcc:quantity><si:real><si:value>1</si:value><si:unit>\metre</si:unit></si:real></dcc:quantity>
</dcc:data></dcc:result></dcc:results>
</dcc:measurementResult></dcc:measurementResults>
</dcc:digitalCalibrationCertificate>)";

// Must match the quantity in SMALL character for character, because the edits search for it there.
// A change to one needs the same change to the other; the same holds for METHODS below.
const std::string QUANTITY =
    R"(<dcc:quantity><si:real><si:value>1</si:value><si:unit>\metre</si:unit></si:real></dcc:quantity>)";
const std::string METHODS = "<dcc:usedMethods><dcc:usedMethod/></dcc:usedMethods>";

struct EdgeCase {
    const char* name;
    // The order matters where a text is moved: the cases that place METHODS elsewhere first remove
    // it from its old position and then insert it in the new one, so the removal cannot take out
    // the new copy.
    std::vector<std::pair<std::string, std::string>> edits;  // applied to SMALL in order
    // An empty list means that the edit must not be reported at all. A rule that fires twice is
    // listed twice, as for the short expanded uncertainty, where both the values and the
    // probabilities hold 2 items for 3 values.
    std::vector<std::string> rules;                          // of the findings, in order
};

void PrintTo(const EdgeCase& e, std::ostream* out) { *out << e.name; }

// Stands in for QUANTITY in the edits. The caller supplies the child lists, so a case shows just
// the part it is about.
std::string list_quantity(const std::string& inside) {
    return "<dcc:quantity><si:realListXMLList>" + inside + "</si:realListXMLList></dcc:quantity>";
}

// Day 1 of week 19 of 2024 is 6 May and so lies after the end on 2 May. Of two end dates the
// first, 1 April, would lie before the begin, yet nothing is reported, as a repeated date is not
// compared. In a hybrid a single si:real counts as one value: it fits a list of one but not a list
// of two. A list is matched against its own values: one unit serves them all, otherwise there must
// be one per value. Lists and country codes inside XML comments or dcc:comment are left alone.
const EdgeCase EDGE_CASES[] = {
    {"as_written", {}, {}},
    // Dates: compared by day, whatever their time or offset; unreadable ones are the content checks' business.
    {"same_day_with_time_and_offset",
     {{"2024-05-01</dcc:begin", "2024-05-02+14:00</dcc:begin"}, {"2024-05-02</dcc:end", "2024-05-02-12:00</dcc:end"}},
     {}},
    {"unreadable_begin", {{"2024-05-01</dcc:begin", "yesterday</dcc:begin"}}, {}},
    {"repeated_end",
     {{"<dcc:endPerformanceDate>", "<dcc:endPerformanceDate>2024-04-01</dcc:endPerformanceDate><dcc:endPerformanceDate>"}},
     {}},
    {"week_date_after_end", {{"2024-05-01</dcc:begin", "2024-W19-1</dcc:begin"}}, {"DCC-DATES"}},
    // Languages.
    {"content_without_language",
     {{R"(<dcc:content lang="de">Waage</dcc:content>)", "<dcc:content>Waage</dcc:content>"}}, {}},
    {"contents_all_in_another_language",
     {{R"(<dcc:content lang="de">Waage</dcc:content>)", R"(<dcc:content lang="en">Scale</dcc:content>)"}},
     {"DCC-MANDATORY-LANGUAGE"}},
    {"mandatory_language_twice",
     {{"<dcc:beginPerformanceDate>",
       "<dcc:mandatoryLangCodeISO639_1>de</dcc:mandatoryLangCodeISO639_1><dcc:beginPerformanceDate>"}},
     {"DCC-LANGUAGE-ONCE"}},
    {"undeclared_lang_anywhere", {{"<dcc:items>", R"(<dcc:items lang="fr">)"}}, {"DCC-LANGUAGE-DECLARED"}},
    {"unknown_mandatory_language",
     {{"<dcc:mandatoryLangCodeISO639_1>de<", "<dcc:mandatoryLangCodeISO639_1>xx<"}}, {"DCC-LANGUAGE-CODE"}},
    {"comment_content_not_searched",
     {{"</dcc:measurementResults>",
       "</dcc:measurementResults><dcc:comment><dcc:countryCode>XX</dcc:countryCode></dcc:comment>"}},
     {}},
    // Lists.
    {"list_of_one_unit", {{QUANTITY, list_quantity("<si:valueXMLList>1 2 3</si:valueXMLList>"
                                                   "<si:unitXMLList>\\metre</si:unitXMLList>")}}, {}},
    {"list_of_a_unit_per_value", {{QUANTITY, list_quantity("<si:valueXMLList>1 2</si:valueXMLList>"
                                                           "<si:unitXMLList>\\metre \\metre</si:unitXMLList>")}}, {}},
    {"time_stamps_short", {{QUANTITY, list_quantity("<si:valueXMLList>1 2 3</si:valueXMLList>"
                                                    "<si:unitXMLList>\\metre</si:unitXMLList>"
                                                    "<si:dateTimeXMLList>2024-05-01T10:00:00 "
                                                    "2024-05-01T11:00:00</si:dateTimeXMLList>")}},
     {"DCC-LIST-LENGTHS"}},
    {"expanded_uncertainty_short",
     {{QUANTITY, list_quantity("<si:valueXMLList>1 2 3</si:valueXMLList><si:unitXMLList>\\metre</si:unitXMLList>"
                               "<si:measurementUncertaintyUnivariateXMLList><si:expandedMUXMLList>"
                               "<si:valueExpandedMUXMLList>0.1 0.2</si:valueExpandedMUXMLList>"
                               "<si:coverageFactorXMLList>2</si:coverageFactorXMLList>"
                               "<si:coverageProbabilityXMLList>0.95 0.95</si:coverageProbabilityXMLList>"
                               "</si:expandedMUXMLList></si:measurementUncertaintyUnivariateXMLList>")}},
     {"DCC-LIST-LENGTHS", "DCC-LIST-LENGTHS"}},
    {"complex_parts_differ",
     {{QUANTITY, "<dcc:quantity><si:complexListXMLList><si:valueRealXMLList>1 2 3</si:valueRealXMLList>"
                 "<si:valueImagXMLList>1 2</si:valueImagXMLList><si:unitXMLList>\\volt</si:unitXMLList>"
                 "</si:complexListXMLList></dcc:quantity>"}},
     {"DCC-LIST-LENGTHS"}},
    {"hybrid_of_real_and_list_of_one",
     {{QUANTITY, "<dcc:quantity><si:hybrid><si:real><si:value>1</si:value><si:unit>\\metre</si:unit></si:real>"
                 "<si:realListXMLList><si:valueXMLList>100</si:valueXMLList><si:unitXMLList>\\centi\\metre"
                 "</si:unitXMLList></si:realListXMLList></si:hybrid></dcc:quantity>"}},
     {}},
    {"hybrid_of_real_and_list_of_two",
     {{QUANTITY, "<dcc:quantity><si:hybrid><si:real><si:value>1</si:value><si:unit>\\metre</si:unit></si:real>"
                 "<si:realList><si:real><si:value>1</si:value></si:real><si:real><si:value>2</si:value></si:real>"
                 "</si:realList></si:hybrid></dcc:quantity>"}},
     {"DCC-LIST-LENGTHS"}},
    {"list_with_tab", {{QUANTITY, list_quantity("<si:valueXMLList>1\t2</si:valueXMLList>"
                                                "<si:unitXMLList>\\metre</si:unitXMLList>")}},
     {"DCC-LIST-SPACING"}},
    {"list_end_behind_quoted_greater_than",
     {{QUANTITY, list_quantity("<si:valueXMLList note=\"a > b\">1 2 </si:valueXMLList>"
                               "<si:unitXMLList>\\metre</si:unitXMLList>")}},
     {"DCC-LIST-SPACING"}},
    // White space a reader sees, however it is written.
    {"list_white_in_cdata",
     {{QUANTITY, list_quantity("<si:valueXMLList><![CDATA[ 1 2]]></si:valueXMLList>"
                               "<si:unitXMLList>\\metre</si:unitXMLList>")}},
     {"DCC-LIST-SPACING"}},
    {"list_white_as_character_reference",
     {{QUANTITY, list_quantity("<si:valueXMLList>&#x20;306.248 1</si:valueXMLList>"
                               "<si:unitXMLList>\\metre</si:unitXMLList>")}},
     {"DCC-LIST-SPACING"}},
    {"list_white_before_a_comment",
     {{QUANTITY, list_quantity("<si:valueXMLList>1 2 <!-- c --></si:valueXMLList>"
                               "<si:unitXMLList>\\metre</si:unitXMLList>")}},
     {"DCC-LIST-SPACING"}},
    {"list_references_that_are_no_white_space",
     {{QUANTITY, list_quantity("<si:valueXMLList>&#49; 2<![CDATA[3]]><!-- c -->&amp;</si:valueXMLList>"
                               "<si:unitXMLList>\\metre</si:unitXMLList>")}},
     {}},
    {"list_in_comment_not_reported",
     {{"<dcc:results>", "<!-- <si:valueXMLList> 1 </si:valueXMLList> --><dcc:results>"},
      {QUANTITY, list_quantity("<si:valueXMLList>1 2</si:valueXMLList><si:unitXMLList>\\metre</si:unitXMLList>")}},
     {}},
    {"list_after_markup_in_comment_and_cdata",
     {{"<dcc:results>", "<!-- <a> --><?pi <b>?><dcc:results>"},
      {QUANTITY, "<dcc:quantity><dcc:description><dcc:content><![CDATA[<c>]]></dcc:content></dcc:description>"
                 "<si:realListXMLList><si:valueXMLList>1 2 </si:valueXMLList><si:unitXMLList>\\metre"
                 "</si:unitXMLList></si:realListXMLList></dcc:quantity>"}},
     {"DCC-LIST-SPACING"}},
    {"list_after_multibyte_characters",
     {{QUANTITY, "<dcc:quantity><dcc:name><dcc:content>Größe µ</dcc:content></dcc:name><si:realListXMLList>"
                 "<si:valueXMLList> 1 2</si:valueXMLList><si:unitXMLList>\\metre</si:unitXMLList>"
                 "</si:realListXMLList></dcc:quantity>"}},
     {"DCC-LIST-SPACING"}},
    // Uncertainty values, read as the schema reads doubles.
    {"coverage_factor_not_a_number",
     {{"</si:real>", "<si:expandedUnc><si:uncertainty>0.1</si:uncertainty><si:coverageFactor>NaN</si:coverageFactor>"
                     "<si:coverageProbability>1</si:coverageProbability></si:expandedUnc></si:real>"}},
     {}},
    {"coverage_probability_zero",
     {{"</si:real>", "<si:expandedUnc><si:uncertainty>0.1</si:uncertainty><si:coverageFactor>INF</si:coverageFactor>"
                     "<si:coverageProbability>0.0</si:coverageProbability></si:expandedUnc></si:real>"}},
     {"DCC-UNCERTAINTY"}},
    {"uncertainties_beyond_doubles",
     {{"</si:real>", "<si:expandedUnc><si:uncertainty>-1e-99999999999999999999</si:uncertainty>"
                     "<si:coverageFactor>1e99999</si:coverageFactor>"
                     "<si:coverageProbability>0.00000000000000000000000000000000000000000000001"
                     "</si:coverageProbability></si:expandedUnc></si:real>"}},
     {}},
    {"negative_huge_uncertainty",
     {{"</si:real>", "<si:expandedUnc><si:uncertainty>-1e99999</si:uncertainty><si:coverageFactor>2"
                     "</si:coverageFactor><si:coverageProbability>0.95</si:coverageProbability></si:expandedUnc>"
                     "</si:real>"}},
     {"DCC-UNCERTAINTY"}},
    {"interval_upside_down",
     {{"</si:real>", "<si:coverageInterval><si:standardUnc>0.1</si:standardUnc><si:intervalMin>1.2</si:intervalMin>"
                     "<si:intervalMax>0.8</si:intervalMax><si:coverageProbability>0.95</si:coverageProbability>"
                     "</si:coverageInterval></si:real>"}},
     {"DCC-UNCERTAINTY"}},
    // Used methods.
    {"methods_on_the_list",
     {{METHODS, ""}, {QUANTITY, "<dcc:list>" + QUANTITY + METHODS + "</dcc:list>"}}, {}},
    {"methods_on_all_results",
     {{METHODS, ""}, {"<dcc:measurementResults>", "<dcc:measurementResults>" + METHODS}}, {}},
    {"methods_on_the_quantity",
     {{METHODS, ""},
      {"</si:real></dcc:quantity>", "</si:real>" + METHODS + "</dcc:quantity>"}}, {}},
    {"quantity_of_a_quantity_is_not_a_result",
     {{METHODS, ""},
      {"</si:real></dcc:quantity>", "</si:real><dcc:measurementMetaData><dcc:metaData><dcc:data>" + QUANTITY +
                                        "</dcc:data></dcc:metaData></dcc:measurementMetaData></dcc:quantity>"}},
     {"DCC-METHODS"}},
    {"empty_methods_declare_none", {{METHODS, "<dcc:usedMethods/>"}}, {"DCC-METHODS"}},
    // Release and signer.
    {"location_names_no_release", {{"https://ptb.de/dcc/v3.3.0/dcc.xsd", "dcc.xsd"}}, {}},
    {"other_namespace_first",
     {{"https://ptb.de/dcc https://ptb.de/dcc/v3.3.0/dcc.xsd",
       "https://ptb.de/si https://ptb.de/si/v2.2.1/SI_Format.xsd https://ptb.de/dcc https://ptb.de/dcc/v3.2.1/dcc.xsd"}},
     {"DCC-RELEASE"}},
    {"location_without_partner", {{"https://ptb.de/dcc https://ptb.de/dcc/v3.3.0/dcc.xsd", "https://ptb.de/dcc"}}, {}},
    {"main_signer_as_one", {{"<dcc:mainSigner>true<", "<dcc:mainSigner>1<"}}, {}},
    {"no_persons_to_sign", {{"<dcc:respPersons><dcc:respPerson><dcc:mainSigner>true</dcc:mainSigner></dcc:respPerson>"
                             "</dcc:respPersons>", ""}},
     {}},
};

// For the uncertainty cases the sign and the limits count, not the size. A value of
// -1e-99999999999999999999 is too small for a double and is not reported as negative, whereas
// -1e99999 is. NaN and INF pass as coverage factors, but a probability of 0.0 is reported, so it
// must lie above 0 while 1 is still allowed.
class PracticeEdgeCase : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(PracticeEdgeCase, FindsWhatTheRulesSay) {
    // Each case starts from a fresh copy, so the edits of one cannot reach another.
    std::string text = SMALL;
    // Methods count for a quantity when they stand on the quantity itself, on its list, on its
    // measurement result or on all results, which four of the edits try in turn. An empty
    // usedMethods declares none. A quantity nested in the metadata of another is no result, so
    // that case expects one finding and not two.
    for (const auto& [from, to] : GetParam().edits) text = replaced(text, from, to);
    auto findings = practice_of(text);
    // Only the rule names are compared; the full lines are printed on failure to show where and
    // why. For white space this means the same rule whether the blank is written plainly, in
    // CDATA, as a character reference or in front of a comment. In contrast, the reference &#49;
    // is the digit 1 and reports nothing.
    EXPECT_EQ(rules_of(findings), GetParam().rules) << ::testing::PrintToString(lines_of(findings));
}

// As with the variants, the name field serves as the test name, so the same limits on its
// characters apply.
INSTANTIATE_TEST_SUITE_P(Small, PracticeEdgeCase, ::testing::ValuesIn(EDGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Elements are known by their local names, whatever prefix a document
// binds to the namespaces.
TEST(PracticeOnPrefixes, ReadsElementsByTheirLocalNames) {
    std::string text = testing::replaced_everywhere(testing::replaced_everywhere(SMALL, "dcc:", "d:"), "si:", "s:");
    EXPECT_TRUE(practice_of(text).empty()) << ::testing::PrintToString(lines_of(practice_of(text)));
    // The edits match text between tags, without element names, so they work whichever prefix the
    // tags carry.
    auto findings = practice_of(replaced(replaced(text, ">DE<", ">XX<"), ">true<", ">false<"));
    EXPECT_EQ(rules_of(findings), (std::vector<std::string>{"DCC-COUNTRY-CODE", "DCC-MAIN-SIGNER"}));
    // The prefix is ignored for recognising an element but kept in the path, so a reader finds the
    // name as the document writes it.
    EXPECT_EQ(findings[0].path, "/d:digitalCalibrationCertificate/d:administrativeData/d:coreData/d:countryCodeISO3166_1");
}

TEST(PracticeReasons, NameWhatIsWrong) {
    // Gives the bare reason when the edit causes exactly one finding. With none or several it
    // returns the printed list instead, which cannot equal the expected text, so the comparison
    // fails and shows what was found.
    auto reason_of = [](const std::string& from, const std::string& to) {
        auto findings = practice_of(replaced(SMALL, from, to));
        return findings.size() == 1 ? findings[0].reason : ::testing::PrintToString(lines_of(findings));
    };
    // The begin moves to 3 May and the end stays on 2 May. The message names the elements without
    // their prefix and quotes both dates.
    EXPECT_EQ(reason_of("2024-05-01</dcc:begin", "2024-05-03</dcc:begin"),
              "beginPerformanceDate '2024-05-03' lies after endPerformanceDate '2024-05-02'.");
    EXPECT_EQ(reason_of(">DE<", ">XX<"), "'XX' is not an assigned ISO 3166-1 alpha-2 country code.");
    // The text keeps its German content, so the mandatory language is still served and the
    // undeclared 'fr' is the single finding.
    EXPECT_EQ(reason_of(R"(lang="en")", R"(lang="fr")"), "The language 'fr' is not among the used languages.");
    // The release is taken from the folder in the location, v3.2.1, and compared with
    // schemaVersion without the leading v.
    EXPECT_EQ(reason_of("v3.3.0/dcc.xsd", "v3.2.1/dcc.xsd"),
              "schemaVersion '3.3.0' differs from the release '3.2.1' of its schema location "
              "'https://ptb.de/dcc/v3.2.1/dcc.xsd'.");
    EXPECT_EQ(reason_of(QUANTITY, list_quantity("<si:valueXMLList>1 2 3</si:valueXMLList>"
                                                "<si:unitXMLList>\\metre \\metre</si:unitXMLList>")),
              "The list holds 2 items for 3 values: it must hold 1 or 3.");
    // Items in a message count from 1, unlike the indexes in a path: '-0.2' is the second of three
    // values and is called item 2. The list has one uncertainty per value, so no length finding
    // joins in.
    EXPECT_EQ(reason_of(QUANTITY, list_quantity("<si:valueXMLList>1 2 3</si:valueXMLList><si:unitXMLList>\\metre"
                                                "</si:unitXMLList><si:expandedUncXMLList><si:uncertaintyXMLList>"
                                                "0.1 -0.2 0.1</si:uncertaintyXMLList><si:coverageFactorXMLList>2"
                                                "</si:coverageFactorXMLList><si:coverageProbabilityXMLList>0.95"
                                                "</si:coverageProbabilityXMLList></si:expandedUncXMLList>")),
              "The uncertainty '-0.2' (item 2 of the list) is negative.");
    EXPECT_EQ(reason_of(">true<", ">false<"), "No responsible person is marked as main signer.");
    // One finding per text, however many mandatory languages it lacks.
    std::string languages;
    // Each code is declared as used and as mandatory. Were it only mandatory, the rule about
    // undeclared languages would fire as well and reason_of would see more than one finding.
    for (std::string code : {"fr", "it", "es", "pt", "nl"})
        languages += "<dcc:usedLangCodeISO639_1>" + code + "</dcc:usedLangCodeISO639_1><dcc:mandatoryLangCodeISO639_1>" +
                     code + "</dcc:mandatoryLangCodeISO639_1>";
    // Has to repeat the three language lines of SMALL exactly, with the line breaks between them,
    // because the edits below replace them as one piece.
    const std::string core_languages =
        "<dcc:usedLangCodeISO639_1>de</dcc:usedLangCodeISO639_1>\n<dcc:usedLangCodeISO639_1>en"
        "</dcc:usedLangCodeISO639_1>\n<dcc:mandatoryLangCodeISO639_1>de</dcc:mandatoryLangCodeISO639_1>";
    // The only text with contents holds German and English, so all five mandatory languages are
    // missing: the first three are named and the other two counted.
    EXPECT_EQ(reason_of(core_languages, "<dcc:usedLangCodeISO639_1>de</dcc:usedLangCodeISO639_1><dcc:usedLangCodeISO639_1>"
                                        "en</dcc:usedLangCodeISO639_1>" + languages),
              "The text has no content in the mandatory languages 'fr', 'it', 'es' and 2 more.");
    // Mandatory are fr, de and it. German is present, so two remain, listed in the order of their
    // declaration and joined by 'and'. Italian is declared as used only after it is named
    // mandatory, which must make no difference.
    EXPECT_EQ(reason_of(core_languages, "<dcc:usedLangCodeISO639_1>de</dcc:usedLangCodeISO639_1><dcc:usedLangCodeISO639_1>"
                                        "en</dcc:usedLangCodeISO639_1><dcc:usedLangCodeISO639_1>fr"
                                        "</dcc:usedLangCodeISO639_1><dcc:mandatoryLangCodeISO639_1>fr"
                                        "</dcc:mandatoryLangCodeISO639_1><dcc:mandatoryLangCodeISO639_1>de"
                                        "</dcc:mandatoryLangCodeISO639_1><dcc:mandatoryLangCodeISO639_1>it"
                                        "</dcc:mandatoryLangCodeISO639_1><dcc:usedLangCodeISO639_1>it"
                                        "</dcc:usedLangCodeISO639_1>"),
              "The text has no content in the mandatory languages 'fr' and 'it'.");
    // A long value is cut in the message, not shown whole.
    EXPECT_EQ(reason_of(">DE<", ">" + std::string(1000, 'Q') + "<"),
              "'" + std::string(80, 'Q') + "\u2026' is not an assigned ISO 3166-1 alpha-2 country code.");
}

// ---- documents that are not certificates, or not valid ones

TEST(PracticeOnInvalidDocuments, SkipsWhatItCannotRead) {
    // Well-formed XML with shapes the rules do not expect: text or child elements where the other
    // belongs, repeated or empty parts, a schema location without its partner or with a broken
    // release, and numbers such as '--1', '.' or '1e'. The prefixes are used without being
    // declared, so reading must not depend on a declaration.
    const std::string hostile[] = {
        "<a/>",
        "<a>text</a>",
        R"(<dcc:digitalCalibrationCertificate schemaVersion="3" xsi:schemaLocation="https://ptb.de/dcc"/>)",
        R"(<r xsi:schemaLocation="https://ptb.de/dcc /" schemaVersion="1"/>)",
        R"(<r xsi:schemaLocation="https://ptb.de/dcc v/" schemaVersion="1"/>)",
        R"(<r xsi:schemaLocation=" https://ptb.de/dcc https://ptb.de/dcc/v1./dcc.xsd " schemaVersion="1"/>)",
        "<r><dcc:administrativeData>text</dcc:administrativeData></r>",
        "<r><dcc:administrativeData/><dcc:administrativeData/></r>",
        "<r><dcc:administrativeData><dcc:coreData><dcc:usedLangCodeISO639_1><x/></dcc:usedLangCodeISO639_1>"
        "<dcc:beginPerformanceDate><x/></dcc:beginPerformanceDate></dcc:coreData>"
        "<dcc:respPersons>text</dcc:respPersons></dcc:administrativeData></r>",
        "<r><dcc:administrativeData><dcc:respPersons><dcc:respPerson>a</dcc:respPerson><dcc:respPerson/>"
        "</dcc:respPersons></dcc:administrativeData></r>",
        "<r><si:hybrid>text</si:hybrid><si:hybrid/><si:hybrid><si:realListXMLList/><si:realList/>"
        "<si:list><si:real/></si:list></si:hybrid></r>",
        "<r><si:realListXMLList><si:valueXMLList><x/></si:valueXMLList><si:unitXMLList>a b</si:unitXMLList>"
        "</si:realListXMLList></r>",
        "<r><si:realListXMLList><si:valueXMLList>1 2</si:valueXMLList><si:valueXMLList>1</si:valueXMLList>"
        "<si:unitXMLList><x/></si:unitXMLList><si:expandedUncXMLList>t</si:expandedUncXMLList>"
        "</si:realListXMLList></r>",
        "<r><si:coverageFactor>--1</si:coverageFactor><si:coverageFactor>.</si:coverageFactor>"
        "<si:coverageFactor>e5</si:coverageFactor><si:coverageFactor>1e</si:coverageFactor>"
        "<si:coverageFactor>+</si:coverageFactor><si:coverageFactor/><si:coverageFactor><x/></si:coverageFactor>"
        "<si:uncertainty>1e-</si:uncertainty><si:uncertainty>-inf</si:uncertainty></r>",
        "<r><x><si:intervalMin>1 2 3</si:intervalMin><si:intervalMax>1 2</si:intervalMax></x>"
        "<x><si:intervalMinXMLList/><si:intervalMaxXMLList>1</si:intervalMaxXMLList></x></r>",
        "<r><dcc:content lang=\"\"/><dcc:content lang=\"de\"><x/></dcc:content><y lang=\"D\"/></r>",
        "<r><dcc:measurementResult><dcc:results><dcc:result><dcc:data>t</dcc:data></dcc:result><dcc:result>"
        "<dcc:data><dcc:quantity/></dcc:data></dcc:result></dcc:results></dcc:measurementResult></r>",
    };
    // Only the absence of an exception is checked. Which findings arise is left open, so a rule
    // may change its mind about such input without breaking this test.
    for (const auto& text : hostile) EXPECT_NO_THROW(practice_of(text)) << text;
}

TEST(PracticeOnInvalidDocuments, ReportsTheRulesItCanStillRead) {
    // Not schema-valid (no core data, a quantity out of place), yet its
    // country code and its lists can be read.
    auto findings = practice_of(
        "<r><dcc:countryCode>XX</dcc:countryCode><si:realListXMLList><si:valueXMLList>1 2 3</si:valueXMLList>"
        "<si:unitXMLList>a b</si:unitXMLList></si:realListXMLList></r>");
    // Two units stand against three values, where 1 or 3 would fit. The missing core data is no
    // finding here, as these rules report what they can read.
    EXPECT_EQ(rules_of(findings), (std::vector<std::string>{"DCC-COUNTRY-CODE", "DCC-LIST-LENGTHS"}));
}

TEST(PracticeOnInvalidDocuments, ShowsDeepPathsShortened) {
    // Tables nested far beyond real ones: the finding's path is shown by
    // its ends, and goes without a place.
    std::string lists, ends;
    // Both strings grow in the same round, which keeps the 2000 opening and closing tags in
    // balance.
    for (int i = 0; i < 2000; ++i) lists += "<dcc:list>", ends += "</dcc:list>";
    // METHODS is taken out to make the innermost quantity give a finding. It is the only quantity,
    // so exactly one finding with a very deep path is expected.
    auto findings = practice_of(replaced(replaced(SMALL, METHODS, ""), QUANTITY, lists + QUANTITY + ends));
    ASSERT_EQ(rules_of(findings), std::vector<std::string>{"DCC-METHODS"});
    EXPECT_NE(findings[0].path.find("/\u2026/"), std::string::npos);
    // Written out, 2000 steps of '/dcc:list' at 9 bytes each would take 18000 bytes. The bound
    // shows that the middle is really dropped, and the checks around it that an ellipsis marks the
    // gap and that the end of the path survives.
    EXPECT_LT(findings[0].path.size(), 1100u);
    EXPECT_TRUE(findings[0].path.ends_with("/dcc:list/dcc:quantity"));
    EXPECT_EQ(findings[0].line, 0u);
}

TEST(PracticeOnInvalidDocuments, FailsOnTextThatIsNotXml) {
    // Ill-formed text is an error and not an empty result: with b left open there is no document
    // to check, so the caller must expect a ValueError.
    EXPECT_THROW(practice_of("<a><b></a>"), ValueError);
}

}  // namespace
}  // namespace calyra
