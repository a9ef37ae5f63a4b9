#include "signature/findings.h"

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

}  // namespace calyra::signature
