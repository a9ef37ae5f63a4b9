/*
 * Checks one document against its schema, the content rules and the good-practice rules, and
 * gathers the outcome in a `Report`. The work has two stages: `prepare_document` reads the text
 * and obtains the schema for its release, then `DocumentChecker::check` consumes the result and
 * runs the checks. The `PreparedDocument` passed between them carries the text, the chosen checks
 * and the report begun so far, so the second stage needs no settings. Failures caught on the way
 * become findings, which lets a document without a usable schema still get its other checks.
 */
#include "calyra/document_check.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>

#include "calyra/content_validation.h"
#include "calyra/errs.h"
#include "calyra/practice_rules.h"
#include "support/diagnostics.h"
#include "support/read_file.h"
#include "xml/schemaless_reader.h"
#include "xml/text_error.h"
#include "xsd/validation_issue.h"

namespace calyra {

namespace {

void add_error(Report& check, std::string reason, std::optional<xml::TextPosition> position = {}) {
    Finding finding = error_finding(std::move(reason));
    if (position) {
        finding.line = position->line;
        finding.column = position->column;
    }
    check.findings.push_back(std::move(finding));
}

// Why `file` cannot be read, in the system's words.
std::string unreadable(const std::string& file) {
    // The file is read once more only to learn the system's reason. `errno` is cleared first, or a
    // value left by an earlier call could be reported. If this attempt succeeds or sets no code,
    // the general sentence is used.
    errno = 0;
    if (read_file(file) || errno == 0) return "The file cannot be read.";
    return "The file cannot be read: " + std::generic_category().message(errno) + ".";
}

// The file's text, or a finding that says why there is none to check.
std::optional<DccSourceContent> read_document(const std::string& file, Report& check) {
    try {
        DccSourceContent source{std::filesystem::path(file)};
        if (!source.file_path()) {  // it was taken as the text itself
            add_error(check, unreadable(file));
            return std::nullopt;
        }
        // Asked before the white-space test, which an empty text would meet too.
        if (source.content().empty()) {
            add_error(check, "The file is empty.");
            return std::nullopt;
        }
        // Carriage returns need no mention, as reading a file has already turned them into line
        // feeds.
        if (source.content().find_first_not_of(" \t\n") == std::string::npos) {
            add_error(check, "The file holds only white space.");
            return std::nullopt;
        }
        return source;
    } catch (const std::bad_alloc&) {
        // `std::bad_alloc` is itself a `std::exception`, so its handler must stand first to give
        // this message.
        add_error(check, "Out of memory while reading the file.");
    } catch (const std::exception& failure) {  // not UTF-8, beyond the input bound
        add_error(check, failure.what());
    }
    return std::nullopt;
}

// A version in the settings overrides the one the document names.
std::optional<std::string> release_of(const DccSourceContent& source, const CheckSettings& settings) {
    if (!settings.version.empty()) return settings.version;
    return source.release();
}

// Adds the schema findings; false when the text is not well-formed.
bool add_schema_findings(const DccSchema& schema, const DccSourceContent& source, Report& check) {
    try {
        DccSchema::Findings found = schema.validate_as_is(source);
        // A fragment that cannot be prepared gets its finding here, yet the function still returns
        // true: the text may be readable, so the content and practice checks go ahead.
        if (found.preparation_failure) add_error(check, found.preparation_failure->what());
        for (const auto& issue : found.issues) check.findings.push_back(schema_finding(issue));
    } catch (const xsd::ParseError& failure) {
        add_error(check, failure.what(), failure.position());
        return false;
    }
    return true;
}

// Content findings, then good-practice findings, from one reading of the text.
void add_reading_findings(const PreparedDocument& document, Report& check) {
    // The text is parsed once and both checks share the tree and the positions. Content findings
    // are added first, and the later stable sort keeps that order between findings that rank
    // equal.
    xml::ElementPositions positions;
    const nlohmann::ordered_json tree = xml::read_schemaless(document.source->content(), &positions);
    if (document.check_content)
        for (const auto& finding : validate_dcc_content_records(tree, positions))
            check.findings.push_back(finding.finding());
    if (document.check_practice)
        for (auto& finding : check_practice(tree, positions, document.source->content()))
            check.findings.push_back(std::move(finding));
}

}  // namespace

// This looks at the kind of a finding and `valid` at its severity. A finding of another kind with
// error severity leaves the document checked but not valid; a report without findings is both.
bool Report::checked() const { return count(FindingKind::error) == 0; }

bool Report::valid() const { return count(Severity::error) == 0; }

std::size_t Report::count(FindingKind kind) const {
    return static_cast<std::size_t>(
        std::count_if(findings.begin(), findings.end(), [&](const Finding& f) { return f.kind == kind; }));
}

std::size_t Report::count(Severity severity) const {
    return static_cast<std::size_t>(
        std::count_if(findings.begin(), findings.end(), [&](const Finding& f) { return f.severity == severity; }));
}

Report unchecked_document(const std::string& file, const std::string& reason) {
    Report check;
    check.file = file;
    add_error(check, reason);
    // This report does not pass through `DocumentChecker::check`, which otherwise writes the file
    // name into the findings.
    check.findings.back().file = file;
    return check;
}

PreparedDocument prepare_document(const std::string& file, const CheckSettings& settings, SchemaVariants& schemas) {
    Report check;
    check.file = file;
    std::optional<DccSourceContent> source = read_document(file, check);
    if (!source) {
        // With no source set, `DocumentChecker::check` skips the checks and only sorts and labels
        // the finding already made.
        PreparedDocument unreadable;
        unreadable.check = std::move(check);
        return unreadable;
    }
    return prepare_document(*source, file, settings, schemas);
}

PreparedDocument prepare_document(const DccSourceContent& source, const std::string& name,
                                  const CheckSettings& settings, SchemaVariants& schemas) {
    PreparedDocument prepared;
    prepared.check.file = name;
    prepared.source = source;
    prepared.check_content = settings.check_content;
    prepared.check_practice = settings.check_practice;
    // Without schemas, `DocumentChecker::check` skips schema validation and goes straight to the
    // other checks.
    if (!settings.check_schema) return prepared;
    std::optional<std::string> release = release_of(source, settings);
    // Only the schema check needs a release. The source is already set, so the content and
    // practice checks still run after this error.
    if (!release) {
        std::string reason = "The file names no release (" + source.why_no_release() + ")";
        if (!settings.release_setting.empty()) reason += "; give one with " + settings.release_setting;
        add_error(prepared.check, reason + ".");
        return prepared;
    }
    prepared.check.release = release;
    try {
        prepared.schemas = schemas.schema_for(*release, source);
    } catch (const std::exception& failure) {  // its positions are those of a schema file
        add_error(prepared.check, failure.what());
    }
    return prepared;
}

Report DocumentChecker::check(PreparedDocument document) {
    Report& check = document.check;
    if (document.source) {
        try {
            // Without a schema the text is provisionally taken as well-formed, and the reading
            // below finds any fault. When schema validation has already reported a parse error,
            // that reading is skipped, so the same fault is not reported twice.
            bool well_formed =
                !document.schemas || add_schema_findings(document.schemas->of_worker(worker_), *document.source, check);
            if ((document.check_content || document.check_practice) && well_formed)
                add_reading_findings(document, check);
        } catch (const std::bad_alloc&) {
            add_error(check, "Out of memory while checking the file.");
        } catch (const xml::TextError& failure) {  // not well-formed, or beyond a reading bound
            // Caught ahead of the general handler, which would lose the position. Findings added
            // before the exception stay in the report.
            add_error(check, failure.what(), failure.position());
        } catch (const std::exception& failure) {
            add_error(check, failure.what());
        }
    }
    std::stable_sort(check.findings.begin(), check.findings.end(), precedes);
    for (auto& finding : check.findings) finding.file = check.file;
    // `check` refers to a member of the parameter, so without the move the whole report would be
    // copied.
    return std::move(check);
}

// Diagnostics are silenced only when content is to be checked; otherwise they are left as they
// are.
void prepare_shared_state(const CheckSettings& settings) {
    if (settings.check_content) diagnostics::silence_all();
}

}  // namespace calyra
