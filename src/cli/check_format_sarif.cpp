/*
 * Writes one SARIF log piece by piece: start opens the run and its results array, add appends the
 * results of each file, and finish closes the array and writes the tool. They must be called in
 * that order, with start and finish once per writer, because the outer JSON is written by hand
 * around separately dumped objects. Results refer to rules by their place in a list that may still
 * grow while they are written.
 */
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "calyra/finding_format.h"
#include "calyra/practice_rules.h"
#include "calyra/version.h"
#include "cli/check_format.h"

namespace calyra::cli {

namespace {

using Json = nlohmann::ordered_json;

// Bytes that are not UTF-8 become U+FFFD; the library's default would throw and leave a
// half-written log.
std::string dumped(const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }

class SarifWriter : public ReportWriter {
public:
    SarifWriter(bool with_practice_rules, bool with_signature_rule) {
        // These take places 0, 1 and 2 in every log, whether or not they occur.
        for (FindingKind kind : {FindingKind::schema, FindingKind::content, FindingKind::error})
            index_of(std::string(kind_name(kind)));
        if (with_practice_rules)
            for (const auto& rule : practice_rules()) index_of(std::string(rule.id));
        if (with_signature_rule) index_of(std::string(kind_name(FindingKind::signature)));
    }

    void start(std::ostream& out) override {
        out << "{\n"
            << "  \"$schema\": \"https://json.schemastore.org/sarif-2.1.0.json\",\n"
            << "  \"version\": \"2.1.0\",\n"
            << "  \"runs\": [\n"
            << "    {\n"
            // Columns count characters.
            << "      \"columnKind\": \"unicodeCodePoints\",\n"
            << "      \"results\": [";
    }

    void add(std::ostream& out, const Report& check) override {
        for (const auto& finding : check.findings) {
            // The comma goes before a result, not after it, since no one knows yet whether another
            // follows.
            out << (first_ ? "\n        " : ",\n        ") << dumped(sarif_result(finding, index_of(finding.rule)));
            first_ = false;
        }
    }

    void finish(std::ostream& out) override {
        Json rules = Json::array();
        for (const auto& rule : rules_) rules.push_back(sarif_rule(rule));
        Json driver{{"name", "calyra"}, {"version", std::string(release_version)}, {"rules", std::move(rules)}};
        out << (first_ ? "],\n" : "\n      ],\n") << "      \"tool\": {\"driver\": " << dumped(driver) << "}\n"
            << "    }\n  ]\n}\n";
    }

private:
    // The rule's place in the driver's rules, given on first meeting.
    std::size_t index_of(const std::string& rule) {
        // A known rule keeps its place; a new one gets the size before the push, so the fourth
        // rule gets 3.
        auto [at, added] = indices_.try_emplace(rule, rules_.size());
        if (added) rules_.push_back(rule);
        return at->second;
    }

    bool first_ = true;
    std::vector<std::string> rules_;
    std::map<std::string, std::size_t> indices_;
};

}  // namespace

std::unique_ptr<ReportWriter> sarif_writer(bool practice_rules, bool signature_rule) {
    return std::make_unique<SarifWriter>(practice_rules, signature_rule);
}

}  // namespace calyra::cli
