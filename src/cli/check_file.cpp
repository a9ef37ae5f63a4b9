/*
 * Checks one file in two steps that share a CheckJob: prepare_check reads the source, settles the
 * release and obtains the schema copies, then run_check takes the job over and turns schema and
 * content results into findings of one report. Failures caught on the way become findings of kind
 * error, so a job without a source still carries a report, which run_check hands back as it
 * stands. Content rules are skipped once the schema step has met a text that cannot be parsed.
 */
#include "cli/check_file.h"

#include <exception>
#include <filesystem>
#include <new>

#include "calyra/content_validation.h"
#include "cli/check_positions.h"
#include "support/errors.h"
#include "xsd/validation_issue.h"

namespace calyra::cli {

namespace {

void add_error(FileReport& report, std::string reason, Position position = {}) {
    report.findings.push_back({FindingKind::error, "", std::move(reason), position.line, position.column});
}

// A failure that names where the reader stopped is placed there.
void add_failure(FileReport& report, const std::exception& failure) {
    add_error(report, failure.what(), position_in_message(failure.what()));
}

// The reason part of a finding's message line "[Element '{path}'] -> {reason}".
std::string reason_in(const std::string& message, const std::string& path) {
    // The lead is matched with this very path: for path "/a", "[Element '/a'] -> bad" gives "bad",
    // while a message with another lead is kept whole.
    const std::string lead = "[Element '" + path + "'] -> ";
    return message.starts_with(lead) ? message.substr(lead.size()) : message;
}

std::optional<std::string> release_of(const DccSourceContent& source, const CheckSettings& settings) {
    if (!settings.version.empty()) return settings.version;
    return source.get_schema_version();
}

// Adds the schema findings; false when the text is not well-formed.
bool add_schema_findings(const DccSchema& schema, const DccSourceContent& source, FileReport& report) {
    try {
        DccSchema::Findings found = schema.validate_as_is(source);
        // A preparation failure does not end the check: the issues found are still listed and the
        // content rules still run.
        if (found.preparation_failure) add_error(report, found.preparation_failure->what());
        for (const auto& issue : found.issues) {
            const std::string message = DccSchemaValidationError::from_xml_schema_err(issue).msg();
            Position at = position_of(issue);
            report.findings.push_back(
                {FindingKind::schema, issue.path, reason_in(message, issue.path), at.line, at.column});
        }
    } catch (const xsd::ParseError& failure) {
        add_failure(report, failure);
        return false;
    }
    return true;
}

void add_content_findings(const DccSourceContent& source, FileReport& report) {
    for (const auto& finding : validate_dcc_content_records(source)) {
        Position at = position_of(finding);
        report.findings.push_back({FindingKind::content, finding.path(), finding.reason(), at.line, at.column});
    }
}

}  // namespace

CheckJob prepare_check(const CheckInput& input, const CheckSettings& settings, CheckSchemas& schemas) {
    CheckJob job;
    job.report.file = input.file;
    if (input.failure) {
        add_error(job.report, *input.failure);
        return job;
    }
    try {
        job.source.emplace(std::filesystem::path(input.file));
    } catch (const std::exception& failure) {  // not UTF-8
        add_error(job.report, failure.what());
        return job;
    }
    if (!job.source->file_path()) {  // it was taken as the text itself
        // Without a source, run_check returns early, so the file's name is never checked as if it
        // were a document.
        job.source.reset();
        add_error(job.report, "The file cannot be read.");
        return job;
    }
    // Set before the schema is looked for, so that a file without a release, or whose schema
    // cannot be built, still has its content checked.
    job.check_content = settings.check_content;
    if (!settings.check_schema) return job;
    std::optional<std::string> release = release_of(*job.source, settings);
    if (!release) {
        add_error(job.report, "The file names no release (it has no schemaVersion attribute); give one with -v.");
        return job;
    }
    // Recorded before the schema is built, so the report names the release even when building
    // fails.
    job.report.release = release;
    try {
        job.schemas = schemas.schema_for(*release, *job.source);
    } catch (const std::exception& failure) {  // its positions are those of a schema file
        add_error(job.report, failure.what());
    }
    return job;
}

FileReport run_check(CheckJob job, std::size_t worker) {
    FileReport& report = job.report;
    // `report` is a reference into the parameter, so a plain return would copy it.
    if (!job.source) return std::move(report);
    try {
        // With no schema the text counts as well-formed here; a parse failure thrown by the
        // content check is then caught below.
        bool well_formed = !job.schemas || add_schema_findings(*job.schemas->at(worker), *job.source, report);
        if (job.check_content && well_formed) add_content_findings(*job.source, report);
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, to give a readable reason; findings
        // added before the failure stay in the report.
        add_error(report, "Out of memory while checking the file.");
    } catch (const std::exception& failure) {
        add_failure(report, failure);
    }
    return std::move(report);
}

}  // namespace calyra::cli
