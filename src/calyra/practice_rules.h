#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "calyra/dcc_source_content.h"
#include "calyra/finding.h"
#include "xml/element_positions.h"

namespace calyra {

// One good-practice rule: what the schema cannot say about a certificate,
// but what the publisher's good-practice certificates and the labs keep to.
struct PracticeRule {
    std::string_view id;  // stable: "DCC-DATES"
    Severity severity;
    std::string_view short_description;  // one sentence
    std::string_view full_description;   // when the rule fires, and why
};

// Every rule, in the order their findings are given.
const std::vector<PracticeRule>& practice_rules();

// The rule with this identifier, or nullptr.
const PracticeRule* find_practice_rule(std::string_view id);

// Checks the good-practice rules on a document decoded by
// xml::read_schemaless, with the positions it recorded and the text it was
// read from (for what decoding drops: the white space around list items).
// Findings have kind `practice`, the rule's severity and identifier, the
// element path as the content checks write it, and the element's line and
// column. They come rule by rule in the order of practice_rules(), each
// rule's in document order.
//
// Values are read as the schema reads them; whatever a rule cannot read (a
// missing element, a date that is no date, a number that is no number) it
// skips, so a document that is not schema-valid gives no findings for what
// it lacks and never makes a rule throw. One walk over the tree, and one
// pass over the text for the white space around lists that the tree no
// longer holds: linear in the document.
std::vector<Finding> check_practice(const nlohmann::ordered_json& tree, const xml::ElementPositions& positions,
                                    std::string_view text);

// Reads the document once and checks it. Text that is not well-formed XML
// throws the reader's ValueError, as content validation does.
std::vector<Finding> check_practice(const DccSourceContent& source);

}  // namespace calyra
