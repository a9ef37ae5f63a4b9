/*
 * Turns one template and one CSV table into finished certificates, held in memory until all of
 * them have been tried. `dcc_fill` reads both inputs, checks each placeholder against the table's
 * columns, then fills and validates row by row. Each attempt leaves an `Outcome`, whose problem
 * list decides whether its text goes into the list of files to write. Writing follows after the
 * loop, and the report comes last because it names the paths that were really used. A certificate
 * that fails does not stop the others.
 */
#include "cli/fill_command.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>

#include <nlohmann/json.hpp>

#include "calyra/content_validation.h"
#include "calyra/dcc_schema.h"
#include "calyra/dcc_source_content.h"
#include "calyra/finding_format.h"
#include "calyra/practice_rules.h"
#include "calyra/template_fill.h"
#include "cli/document_input.h"
#include "cli/option_parser.h"
#include "cli/output_folder.h"
#include "calyra/errors.h"
#include "support/json_writer.h"
#include "xml/element_positions.h"
#include "xml/schemaless_reader.h"

namespace calyra::cli {

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// The rest of the code looks arguments up by the names derived here: "--no-cache" is read back as
// "no_cache", "--output" as "output".
OptionParser fill_parser() {
    OptionParser parser("dcc-fill",
                        "Makes DCC files from a certificate used as a template and a CSV table: placeholders "
                        "{{Column}} in texts and attributes take a row's value, {{Column[]}} in an XML list (such as "
                        "si:valueXMLList) the whole column. One certificate per row, or with --table one whose lists "
                        "take whole columns. Each is validated (schema, content, good practice) before it is "
                        "written; numbers keep the CSV's spelling.");
    parser.add_positional("template", "The certificate with placeholders.");
    parser.add_positional("data", "The CSV table (RFC 4180, UTF-8; the first line names the columns).");
    parser.add_option({"-o", "--output"}, "Folder to write into (made when missing); \"-\" writes the one "
                                          "certificate of --table to standard output.",
                      {.default_value = "."});
    parser.add_flag({"--table"}, "Make one certificate from the whole table instead of one per row.");
    parser.add_option({"-f", "--format"}, "Form of the report.",
                      {.default_value = "text", .choices = {"text", "json"}});
    parser.add_flag({"--no-cache"}, "Argument to ignore all cache files and work directly with online imports.");
    return parser;
}

// One certificate to make: which row it comes from (none for the table),
// its name, and what kept it from being written.
struct Outcome {
    // Counted from zero as an index into the table's rows; both reports add 1, so index 0 is shown
    // as row 1.
    std::optional<std::size_t> row;
    // A bare file name at first; after writing into a folder it becomes the path of the written
    // file.
    std::string file;
    // Empty means success. The reports, the list of files and the exit status all go by this, so
    // whatever should block a certificate has to add an entry here.
    std::vector<FillProblem> problems;
};

// Validates filled documents with one schema object per release.
class Validator {
public:
    explicit Validator(bool no_cache) : no_cache_(no_cache) {}

    // The error findings of the document: schema, content, good practice.
    std::vector<Finding> errors(const std::string& text, const std::string& name) {
        // A `ValueError` thrown while the text is read passes through to `dcc_fill`, which records
        // it as a problem of this one certificate.
        const DccSourceContent source = DccSourceContent::from_text(text, name);
        auto release = source.release();
        // Without a release there is no schema to choose, so this single finding is returned and
        // the other checks are skipped.
        if (!release)
            return {make_finding(FindingKind::error, Severity::error, "error", "",
                                 "The filled document names no release.")};
        std::vector<Finding> found;
        // The records come in several kinds. Only a validation error carries a finding of its own;
        // the other kinds are wrapped as errors from their message, so they also keep the
        // certificate from being written.
        for (const auto& finding : schema(*release).validate_dcc_records(source)) {
            if (const auto* error = std::get_if<DccSchemaValidationError>(&finding))
                found.push_back(error->finding());
            else
                found.push_back(
                    make_finding(FindingKind::error, Severity::error, "error", "", finding_message(finding)));
        }
        // Filled while the tree is read and then used by both checks below, so the reading has to
        // come first.
        xml::ElementPositions positions;
        const Json tree = xml::read_schemaless(source.content(), &positions);
        for (const auto& finding : validate_dcc_content_records(tree, positions)) found.push_back(finding.finding());
        // Unlike the content findings, which are all kept, good practice findings count only at
        // error severity; milder ones neither block the certificate nor show in the report.
        for (auto& finding : check_practice(tree, positions, source.content()))
            if (finding.severity == Severity::error) found.push_back(std::move(finding));
        return found;
    }

private:
    // Creates the schema at the first document of a release and reuses it for later rows. If
    // construction throws, the slot stays null and the next call tries again.
    DccSchema& schema(const std::string& release) {
        auto& slot = schemas_[release];
        if (!slot) slot = std::make_unique<DccSchema>(release, no_cache_);
        return *slot;
    }

    bool no_cache_;
    std::map<std::string, std::unique_ptr<DccSchema>> schemas_;
};

// The columns placed on a finding's line, for the report to name:
// "U", or "A', 'B" to stand between the report's quotes.
std::string columns_on_line(const std::vector<PlacedValue>& placed, std::size_t line) {
    // Lists a column once however many of its values share the line, in the order in which they
    // were placed. The result is empty when no value was placed on that line.
    std::vector<std::string> names;
    for (const auto& value : placed)
        if (value.line == line && std::find(names.begin(), names.end(), value.column) == names.end())
            names.push_back(value.column);
    std::string columns;
    for (const auto& name : names) columns += (columns.empty() ? "" : "', '") + name;
    return columns;
}

std::string row_text(const std::optional<std::size_t>& row) {
    return row ? "row " + std::to_string(*row + 1) : "table";
}

// Gives one line for a written certificate but one line per problem for a failed one, so a row can
// appear several times. With three outcomes of which one failed, the last line reads "2 of 3
// certificate(s) written."
std::string text_report(const std::vector<Outcome>& outcomes) {
    std::string out;
    std::size_t written = 0;
    for (const auto& outcome : outcomes) {
        if (outcome.problems.empty()) {
            ++written;
            out += row_text(outcome.row) + ": written \"" + outcome.file + "\"\n";
            continue;
        }
        for (const auto& problem : outcome.problems) {
            // A problem's own row is already counted from 1, and 0 stands for none; then the
            // outcome's row is named instead, or "table".
            out += problem.row ? "row " + std::to_string(problem.row) : row_text(outcome.row);
            if (!problem.column.empty()) out += ", column '" + problem.column + "'";
            out += ": " + problem.reason + "\n";
        }
    }
    out += std::to_string(written) + " of " + std::to_string(outcomes.size()) + " certificate(s) written.\n";
    return out;
}

// What is absent becomes null rather than an empty string or 0: the row of a whole-table
// certificate, the file of a failed one, the column or row a problem does not name.
std::string json_report(const std::vector<Outcome>& outcomes) {
    Json list = Json::array();
    for (const auto& outcome : outcomes) {
        Json problems = Json::array();
        for (const auto& problem : outcome.problems)
            problems.push_back({{"row", problem.row ? Json(problem.row) : Json()},
                                {"column", problem.column.empty() ? Json() : Json(problem.column)},
                                {"reason", problem.reason}});
        list.push_back({{"row", outcome.row ? Json(*outcome.row + 1) : Json()},
                        {"file", outcome.problems.empty() ? Json(outcome.file) : Json()},
                        {"problems", std::move(problems)}});
    }
    return write_json(Json{{"certificates", std::move(list)}}) + "\n";
}

}  // namespace

// Unreadable input is answered here with its own exit status, whereas the `ValueError` and
// `RuntimeError` thrown below leave the function for the caller to handle.
int dcc_fill(const Arguments& arguments, Streams streams) {
    const auto parser = fill_parser();
    const ParseResult parsed = parser.parse(arguments, streams.out, streams.err);
    if (!parsed) return parsed.exit_status;
    const std::string template_path = parsed->value("template");
    const bool whole_table = parsed->given("table");
    std::string template_text;
    CsvTable table;
    try {
        template_text = read_input_text(template_path);
        const std::string data = read_input_text(parsed->value("data"));
        // Text that is no CSV is turned into `UnreadableInput`, so it ends in the same message
        // form and exit status as a file that cannot be opened.
        try {
            table = read_csv(data);
        } catch (const ValueError& error) {
            throw UnreadableInput("'" + parsed->value("data") + "' cannot be read as CSV: " + error.what());
        }
    } catch (const UnreadableInput& unreadable) {
        streams.err << "dcc-fill: " << unreadable.what() << "\n";
        return EXIT_UNREADABLE;
    }
    // Found once and used for every row. Checking them all before the loop means a misspelt column
    // name stops the run before anything is validated or written.
    const auto placeholders = find_placeholders(template_text);
    for (const auto& placeholder : placeholders) {
        if (!table.column(placeholder.column))
            throw ValueError("The placeholder {{" + placeholder.column + (placeholder.whole_column ? "[]" : "") +
                             "}} names no column of the CSV table, so it would stay unfilled.");
        // Each certificate of a row holding a whole column would make the
        // output grow with the square of the table.
        if (placeholder.whole_column && !whole_table)
            throw ValueError("The placeholder {{" + placeholder.column +
                             "[]}} takes a whole column: make one certificate of the table with --table.");
    }
    const std::string output = parsed->value("output");
    const bool to_stdout = is_standard_output(output);
    // A table without rows is refused here too, since 0 is not 1.
    if (to_stdout && !whole_table && table.rows.size() != 1)
        throw ValueError("Standard output takes one certificate: use --table, or a folder for one per row.");

    const std::string stem = fs::path(template_path).stem().string();
    // One entry per certificate to make; the empty entry stands for the whole table.
    std::vector<std::optional<std::size_t>> rows;
    if (whole_table)
        rows.push_back(std::nullopt);
    else
        for (std::size_t r = 0; r < table.rows.size(); ++r) rows.push_back(r);

    // Lives outside the loop so that all rows share its schemas.
    Validator validator(parsed->given("no_cache"));
    std::vector<Outcome> outcomes;
    std::vector<OutputFile> files;
    for (const auto& row : rows) {
        // From "forms/cert.xml" the first row gives "cert-1.xml" and the whole table
        // "cert-filled.xml"; the template's folder and extension are dropped.
        Outcome outcome{row, stem + (row ? "-" + std::to_string(*row + 1) : "-filled") + ".xml", {}};
        std::vector<PlacedValue> placed;
        std::string text = fill_template(template_text, placeholders, table, row, outcome.problems, &placed);
        // Problems found while filling rule out validation, which would only judge an incompletely
        // filled text.
        if (outcome.problems.empty()) {
            try {
                // `placed` ties a finding's line in the filled text back to the CSV columns whose
                // values stand there. Row 0 marks the whole table, as the reports expect.
                for (const auto& finding : validator.errors(text, outcome.file))
                    outcome.problems.push_back({row ? *row + 1 : 0, columns_on_line(placed, finding.line),
                                                one_line_message(finding)});
            } catch (const ValueError& error) {  // not well-formed once filled
                outcome.problems.push_back({row ? *row + 1 : 0, "", error.what()});
            }
        }
        // Keeps the order of the outcomes and leaves out the failed ones; the renaming after the
        // write depends on both.
        if (outcome.problems.empty()) files.push_back({outcome.file, std::move(text)});
        outcomes.push_back(std::move(outcome));
    }

    // When the certificate itself goes to standard output, the report moves to standard error so
    // that the two do not mix.
    std::ostream& report_stream = to_stdout ? streams.err : streams.out;
    if (to_stdout) {
        // The check further up allows only one certificate here, so the first file is the only
        // one; if it failed, standard output stays empty.
        if (!files.empty()) streams.out << files.front().content << std::flush;
    } else if (!files.empty()) {
        // The error code is not looked at, because the test for a folder on the next line decides.
        std::error_code error;
        fs::create_directories(output, error);
        if (!fs::is_directory(output)) throw RuntimeError("The output folder '" + output + "' cannot be made.");
        auto paths = write_into_folder(output, files);
        std::size_t next = 0;
        // Walks the paths in step with the successful outcomes: if the second of three rows
        // failed, the third takes the second path. Normalising turns "./cert-1.xml" into
        // "cert-1.xml".
        for (auto& outcome : outcomes)
            if (outcome.problems.empty()) outcome.file = paths[next++].lexically_normal().string();
    }
    report_stream << (parsed->value("format") == "json" ? json_report(outcomes) : text_report(outcomes)) << std::flush;
    // One failed certificate is enough for the failure status, even though the others were
    // written. With no outcomes at all the test holds and the status is 0.
    const bool all_written =
        std::all_of(outcomes.begin(), outcomes.end(), [](const Outcome& outcome) { return outcome.problems.empty(); });
    return all_written ? 0 : EXIT_FAILED;
}

}  // namespace calyra::cli
