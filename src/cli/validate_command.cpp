#include "cli/validate_command.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <utility>
#include <variant>

#include "calyra/check.h"
#include "calyra/content_validation.h"
#include "calyra/dcc_schema.h"
#include "calyra/dcc_source_content.h"
#include "calyra/finding_format.h"
#include "calyra/practice_rules.h"
#include "cli/command.h"
#include "cli/option_parser.h"
#include "support/atomic_file.h"
#include "calyra/errors.h"
#include "support/text.h"
#include "xml/schemaless_reader.h"

namespace calyra::cli {

namespace {

OptionParser validate_parser() {
    OptionParser parser("dcc-validate",
                        "Validation tool to check a DCC file complies to all rules of its XSD schema file.");
    parser.add_positional("dcc_file", "Local path to the DCC file to check.");
    parser.add_option({"-v", "--version"},
                      "Specific version of the XSD. The argument is optional, but its use is recommended.");
    parser.add_option({"-m", "--mode"},
                      "Validation mode for the DCC: check either only the schema rules, or whether the contents are "
                      "correct, or all rules together. Default: schema. Beyond these: 'practice' checks only the "
                      "good-practice rules, 'all' is 'full' and the good-practice rules; each good-practice line "
                      "ends with its rule, such as [DCC-DATES], and warnings or notes alone leave the exit "
                      "status 0.",
                      {.default_value = "schema", .choices = {"schema", "content", "full", "practice", "all"}});
    parser.add_option({"-o", "--output"}, "Path to an output log file.");
    parser.add_flag({"--ignore-cache"}, "When provided, any cache file related to the XSD version is ignored.");
    return parser;
}

// The release to validate against: the one given with -v, else the one the
// document names.
std::string release_of(const DccSourceContent& source, const ParsedArguments& args) {
    std::string version = args.value("version");
    if (!version.empty()) return version;
    if (auto named = source.release()) return *named;
    throw ValueError("The DCC names no release (" + source.why_no_release() +
                     "), so there is no schema to validate it against. Give the release with -v, for example "
                     "'-v 3.3.0'.");
}

// Where a finding's element starts; a finding without one (the schema
// could not be completed for the document) comes first.
std::optional<xml::TextPosition> position_of(const SchemaFinding& finding) {
    if (const auto* error = std::get_if<DccSchemaValidationError>(&finding)) return error->position();
    return std::nullopt;
}

// In document order, as dcc-check gives them: the schema processor finds
// some errors only once the document is read (references to IDs it lacks).
std::vector<std::string> schema_errors(const DccSourceContent& source, const ParsedArguments& args) {
    DccSchema schema(release_of(source, args), args.given("ignore_cache"));
    std::vector<SchemaFinding> findings = schema.validate_dcc_records(source);
    std::stable_sort(findings.begin(), findings.end(), [](const SchemaFinding& a, const SchemaFinding& b) {
        const auto first = position_of(a), second = position_of(b);
        if (!first || !second) return !first && second;
        return std::pair{first->line, first->column} < std::pair{second->line, second->column};
    });
    std::vector<std::string> lines;
    for (const auto& finding : findings) lines.push_back(finding_message(finding));
    return lines;
}

// The printed lines, and whether one of them is of severity error.
struct PrintedLines {
    std::vector<std::string> lines;
    bool has_error = false;

    void add_errors(const std::vector<std::string>& errors) {
        lines.insert(lines.end(), errors.begin(), errors.end());
        has_error = has_error || !errors.empty();
    }
};

// Content and good-practice findings from one reading of the text.
void add_reading_findings(const DccSourceContent& source, bool content, bool practice, PrintedLines& report) {
    xml::ElementPositions positions;
    const nlohmann::ordered_json tree = xml::read_schemaless(source.content(), &positions);
    if (content)
        for (const auto& finding : validate_dcc_content_records(tree, positions)) report.add_errors({finding.msg()});
    if (practice)
        for (const auto& finding : check_practice(tree, positions, source.content())) {
            report.lines.push_back(one_line_message(finding));
            report.has_error = report.has_error || finding.severity == Severity::error;
        }
}

// Schema errors first, content errors after them, good-practice findings
// last, as the mode asks.
PrintedLines collected_errors(const DccSourceContent& source, const ParsedArguments& args) {
    const CheckMode mode = *check_mode_named(args.value("mode"));  // the parser took only mode words
    PrintedLines report;
    if (mode.schema) report.add_errors(schema_errors(source, args));
    if (mode.practice) {
        add_reading_findings(source, mode.content, true, report);
    } else if (mode.content) {
        report.add_errors(validate_dcc_content(source));
    }
    return report;
}

// A mistyped file name silently becomes the DCC text, which then fails in
// puzzling ways; every mode says why.
PrintedLines collected_errors_explained(const DccSourceContent& source, const ParsedArguments& args) {
    try {
        return collected_errors(source, args);
    } catch (const ValueError& failure) {
        if (source.file_path()) throw;
        std::string message = failure.what();
        if (!message.ends_with('.')) message += '.';
        throw ValueError(message +
                         " Note that the argument could not be read as a file and was taken as the DCC text itself.");
    }
}

}  // namespace

int validate_dcc_file(const Arguments& arguments, Streams streams) {
    const ParseResult parsed = validate_parser().parse(arguments, streams.out, streams.err);
    if (!parsed) return parsed.exit_status;
    const std::string dcc_file = parsed->value("dcc_file");
    std::string output = parsed->value("output");
    if (is_standard_output(output)) output.clear();  // the lines are printed, as without -o
    require_input_file(dcc_file);
    if (!output.empty()) refuse_output_onto_input(dcc_file, output);
    const DccSourceContent source(dcc_file);
    std::ostream& out = streams.out;
    out << '\n' << "Validating file \"" << source.str() << "\"...\n" << std::string(120, '=') << '\n';

    const PrintedLines report = collected_errors_explained(source, *parsed);
    const std::vector<std::string>& errors = report.lines;

    if (errors.empty())
        out << "No errors found!\n";
    else
        out << "Found " << errors.size() << " error(s)\n";

    if (!output.empty()) {
        write_output_file(output, joined(errors, "\n"));
        out << "Errors exported to file \"" << output << "\"\n";
    } else {
        for (const auto& line : errors) out << line << '\n';
    }
    out << '\n';
    return report.has_error ? 1 : 0;
}

}  // namespace calyra::cli
