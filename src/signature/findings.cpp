#include "signature/findings.h"

#include <nlohmann/json.hpp>

namespace calyra::signature {

Finding finding_of(const SignatureResult& result) {
    Finding finding;
    finding.kind = FindingKind::signature;
    finding.severity = Severity::error;
    finding.rule = "signature";
    finding.path = result.path;
    finding.reason = "signature " + std::to_string(result.index) + " is " + std::string(status_name(result.status));
    if (!result.reason.empty()) finding.reason += ": " + result.reason;
    finding.line = result.line;
    finding.column = 0;
    return finding;
}

std::vector<Finding> signature_findings(std::string_view document, const VerifyOptions& options) {
    std::vector<Finding> findings;
    for (const auto& result : verify_signatures(document, options))
        if (result.status != SignatureStatus::valid) findings.push_back(finding_of(result));
    return findings;
}

bool holds_signature(const nlohmann::ordered_json& tree) {
    if (tree.is_array()) {
        for (const auto& item : tree)
            if (holds_signature(item)) return true;
        return false;
    }
    if (!tree.is_object()) return false;
    for (const auto& [key, value] : tree.items()) {
        const std::string_view name = key;
        if (name == "Signature" || name.ends_with(":Signature")) return true;
        if (holds_signature(value)) return true;
    }
    return false;
}

}  // namespace calyra::signature
