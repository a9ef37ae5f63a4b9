/*
 * Verifies a document and turns the outcome into a flat list of findings for a checker.
 * signature_findings hands the text to verify_document, then takes one of two ways: a document
 * without signatures gives a single finding at its root, and otherwise each result is walked in
 * the verifier's order. Within a result, the finding about its status or claimed time comes first
 * and the verifier's notes follow. The helpers settle severity and wording, so that these findings
 * share one kind and one rule name.
 */
#include "signature/findings.h"

#include <cstdio>

namespace calyra::signature {

namespace {

Finding signature_finding(Severity severity, std::string path, std::string reason, std::size_t line) {
    return make_finding(FindingKind::signature, severity, "signature", std::move(path), std::move(reason), line);
}

std::string signature_name(const SignatureResult& result) { return "signature " + std::to_string(result.index); }

// A note about a time-stamp that was set aside or about revocation weighs
// more than one about what was merely not needed.
Severity note_severity(const std::string& note) {
    // A plain, case-sensitive substring search: the severity hangs on the wording of the
    // verifier's notes, so rewording one there can turn a warning into a note here.
    for (const char* word : {"time-stamp", "revoked", "revocation"})
        if (note.find(word) != std::string::npos) return Severity::warning;
    return Severity::note;
}

// Whether the release has a place for ds:Signature (3.2.0 on).
bool signed_release(const std::string& version) {
    int major = 0, minor = 0;
    // Both numbers must be read, so an empty version or one such as "3" counts as unsigned.
    // "3.2.0" gives 3 and 2 and passes; "3.1.2" gives minor 1 and does not.
    if (std::sscanf(version.c_str(), "%d.%d", &major, &minor) != 2) return false;
    return major > 3 || (major == 3 && minor >= 2);
}

}  // namespace

Finding finding_of(const SignatureResult& result) {
    std::string reason = signature_name(result) + " is " + std::string(status_name(result.status));
    if (!result.reason.empty()) reason += ": " + result.reason;
    return signature_finding(Severity::error, result.path, std::move(reason), result.line);
}

std::vector<Finding> signature_findings(std::string_view document, const VerifyOptions& options) {
    const DocumentVerification verification = verify_document(document, options);
    std::vector<Finding> findings;
    if (verification.signatures.empty()) {
        const std::string& version = verification.schema_version;
        const bool expected = signed_release(version);
        std::string reason = "not signed";
        if (!expected)
            reason += version.empty() ? " (the document names no release)"
                                      : " (release " + version + " has no place for a signature)";
        findings.push_back(signature_finding(expected ? Severity::error : Severity::note, verification.root_path,
                                             std::move(reason), verification.root_line));
        return findings;
    }
    for (const auto& result : verification.signatures) {
        // The two branches exclude each other, but the notes below are added for valid and failed
        // signatures alike, so one result can give several findings.
        if (result.status != SignatureStatus::valid) findings.push_back(finding_of(result));
        else if (result.signing_time && result.signing_time_claimed)
            findings.push_back(signature_finding(Severity::note, result.path,
                                                 signature_name(result) + ": the signing time " + *result.signing_time +
                                                     " is claimed; no time-stamp proves it",
                                                 result.line));
        for (const auto& note : result.notes)
            findings.push_back(
                signature_finding(note_severity(note), result.path, signature_name(result) + ": " + note, result.line));
    }
    return findings;
}

}  // namespace calyra::signature
