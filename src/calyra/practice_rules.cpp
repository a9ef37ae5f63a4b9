/*
 * Holds the table of practice rules and runs the checks that report against it. A document passes
 * through in two steps: the source overload decodes the text into a tree and fills in the element
 * positions, then hands both, with the same text, to the other overload. There one recorder
 * gathers the findings of the administrative checks and of the walk over the elements, and the
 * languages found by the first are input to the second. The recorder in turn reads severity and
 * identifier from the table by index, so table and enumeration must stay in step.
 */
#include "calyra/practice_rules.h"

#include "calyra/practice_checks.h"
#include "xml/schemaless_reader.h"

namespace calyra {

// Built on the first call and kept until the program ends, so references and pointers into it stay
// valid. Recorder::add uses the numeric value of a RuleId as the index here: list_spacing is 7 and
// takes the eighth entry, DCC-LIST-SPACING. A rule added, removed or moved in only one of the two
// places would give findings the severity and identifier of another rule.
const std::vector<PracticeRule>& practice_rules() {
    // In the order of practice::RuleId.
    static const std::vector<PracticeRule> rules{
        {"DCC-DATES", Severity::error, "The calibration dates are in order.",
         "The core data's beginPerformanceDate must not lie after its endPerformanceDate, and the "
         "endPerformanceDate not after the issueDate (when there is one): a calibration ends after it begins, and "
         "its certificate is issued after it ends. Dates that cannot be read are left to the content checks."},
        {"DCC-RECEIPT-DATE", Severity::warning, "The item is received before its calibration ends.",
         "The core data's receiptDate should not lie after its endPerformanceDate: the item is calibrated after "
         "the laboratory has received it."},
        {"DCC-COUNTRY-CODE", Severity::error, "Country codes are assigned ISO 3166-1 codes.",
         "Every countryCodeISO3166_1 and countryCode must be an officially assigned ISO 3166-1 alpha-2 code; the "
         "schema only asks for two capital letters, so it accepts 'XX' or 'EU'."},
        {"DCC-LANGUAGE-CODE", Severity::error, "Language codes are ISO 639-1 codes.",
         "Every usedLangCodeISO639_1, mandatoryLangCodeISO639_1 and lang attribute must be an ISO 639-1 "
         "language code; the schema only asks for two small letters, so it accepts 'xx'."},
        {"DCC-LANGUAGE-DECLARED", Severity::error, "The languages a certificate uses are declared.",
         "Every mandatory language (mandatoryLangCodeISO639_1) and every language named by a lang attribute must "
         "be among the used languages (usedLangCodeISO639_1) of the core data."},
        {"DCC-LANGUAGE-ONCE", Severity::warning, "Each language is listed once.",
         "A language code should appear only once among the used languages, and only once among the mandatory "
         "ones."},
        {"DCC-MANDATORY-LANGUAGE", Severity::warning, "Texts are given in every mandatory language.",
         "A text (an element with dcc:content children) whose contents all name their language should have a "
         "content in each mandatory language that the certificate uses. A content without a lang attribute, such "
         "as a name, reads the same in every language and satisfies the rule."},
        {"DCC-LIST-SPACING", Severity::warning, "List items are separated by single spaces.",
         "The items of an ...XMLList element should be separated by single spaces, without white space at the "
         "start or the end and without line breaks or tabs. The schema reads any white space as a separator, "
         "but other tools split at single spaces."},
        {"DCC-LIST-LENGTHS", Severity::error, "The lists of a list quantity fit its values.",
         "In a list quantity (si:realListXMLList, si:complexListXMLList), each unit, time stamp, significant "
         "digit, uncertainty, interval, coverage-factor and coverage-probability list must hold either one item "
         "for all values or one item per value; the alternatives of an si:hybrid must hold the same number of "
         "values."},
        {"DCC-UNCERTAINTY", Severity::error, "Uncertainty statements hold possible values.",
         "A coverage factor must be greater than 0, a coverage probability must lie in (0, 1], an expanded or "
         "standard uncertainty must not be negative, and the lower end of a coverage interval must not lie above "
         "its upper end."},
        {"DCC-RELEASE", Severity::error, "The release named by schemaVersion is the one the schema location names.",
         "The root's schemaVersion must be the release named in the address of its xsi:schemaLocation for the DCC "
         "namespace (https://ptb.de/dcc/v3.3.0/dcc.xsd names 3.3.0): otherwise tools that follow the location "
         "validate against another release than the one the certificate claims."},
        {"DCC-METHODS", Severity::error, "Every result quantity has its used methods.",
         "Each quantity of a measurement result's results (in a result's data, directly or in its lists) must "
         "have usedMethods on itself, on one of its lists, on its measurement result or on the measurement "
         "results: a result cannot be judged without the method that gave it."},
        {"DCC-MAIN-SIGNER", Severity::warning, "A responsible person is the main signer.",
         "One of the responsible persons (respPersons) should be marked as main signer (mainSigner true)."},
    };
    return rules;
}

// A linear search for the exact identifier, case included: "dcc-dates" finds nothing. The result
// points into the static table, so the caller must not free it.
const PracticeRule* find_practice_rule(std::string_view id) {
    // Iterating by reference matters: the address of a loop copy would dangle after the return.
    for (const auto& rule : practice_rules())
        if (rule.id == id) return &rule;
    return nullptr;
}

// The three arguments must come from one and the same read: findings are placed by looking up tree
// paths in the positions, and white space around lists is found in the text itself.
std::vector<Finding> check_practice(const nlohmann::ordered_json& tree, const xml::ElementPositions& positions,
                                    std::string_view text) {
    // The recorder keeps a reference to the positions, which therefore have to outlive it.
    practice::Recorder findings(positions);
    practice::DeclaredLanguages languages = practice::check_administrative_data(tree, findings);
    // The constructor of the temporary scans the whole text before the walk starts, and the
    // temporary lives until check_elements returns. A callee must not keep a reference to it.
    practice::check_elements(tree, languages, practice::ListsWithWhiteEnds(text), findings);
    return findings.take();
}

std::vector<Finding> check_practice(const DccSourceContent& source) {
    xml::ElementPositions positions;
    // This call fills the positions as a second result, so it has to finish before they are passed
    // on.
    nlohmann::ordered_json tree = xml::read_schemaless(source.content(), &positions);
    return check_practice(tree, positions, source.content());
}

}  // namespace calyra
