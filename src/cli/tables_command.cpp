/*
 * Exports the tables of a certificate as CSV, XLSX or JSON. dcc_tables reads the certificate, has
 * its tables extracted with readable unit labels, and lets outputs turn them into named contents
 * in memory; only then are these printed or written into a folder. CSV and JSON are built here as
 * text, row by row through for_each_row, while the workbook comes from elsewhere.
 */
#include "cli/tables_command.h"

#include <filesystem>
#include <ostream>

#include <nlohmann/json.hpp>

#include "calyra/certificate_tables.h"
#include "cli/document_input.h"
#include "cli/option_parser.h"
#include "cli/output_folder.h"
#include "cli/xlsx_tables.h"
#include "render/unit_label.h"
#include "support/atomic_file.h"
#include "calyra/errors.h"
#include "support/json_number_text.h"
#include "support/json_writer.h"

namespace calyra::cli {

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// The choices listed for the format matter further down: outputs tests for "xlsx" and "json" and
// treats whatever remains as CSV, so a new choice needs a branch there.
OptionParser tables_parser() {
    OptionParser parser("dcc-tables",
                        "Writes every table of a DCC's results (each dcc:list of quantities, also in influence "
                        "conditions and statements) as CSV, XLSX or JSON: one column per quantity headed by its name "
                        "and unit, its expanded uncertainty, coverage factor and probability in columns of their own, "
                        "one row per value, numbers as written.");
    parser.add_positional("input_file", "The DCC file.");
    parser.add_option({"-f", "--format"}, "Form of the tables: one CSV file per table, one XLSX workbook with a "
                                          "sheet per table, or one JSON file.",
                      {.default_value = "csv", .choices = {"csv", "xlsx", "json"}});
    parser.add_option({"-o", "--output"},
                      "Folder to write into (made when missing); \"-\" writes everything to standard output.",
                      {.default_value = "."});
    parser.add_option({"--lang"}, "Language of the quantity names in the headers (e.g. \"en\").",
                      {.default_value = ""});
    return parser;
}

// A field per RFC 4180: quoted when it holds a comma, a quote or a line break.
void append_csv_field(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        // A quote inside a quoted field is doubled: 5" pipe becomes "5"" pipe".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// The header line is written even for a table without rows. Each line, the last included, ends in
// CRLF, which the separator between tables on standard output builds on.
std::string csv_of(const CertificateTable& table) {
    std::string out;
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        if (c > 0) out += ',';
        append_csv_field(out, table.columns[c].header);
    }
    out += "\r\n";
    table.for_each_row([&](const std::vector<TableCell>& cells) {
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c > 0) out += ',';
            append_csv_field(out, cells[c].text);
        }
        out += "\r\n";
    });
    return out;
}

// `text` (the writer's layout of a value at depth 0) as it stands at `depth`.
void append_at_depth(std::string& out, const std::string& text, int depth) {
    // Three spaces per level, the same step as in the literals of json_of. The first line gets no
    // indent because the caller has already placed it. Line breaks inside JSON strings are
    // escaped, so each '\n' met here is layout and not data.
    const std::string indent(static_cast<std::size_t>(depth) * 3, ' ');
    for (char c : text) {
        out += c;
        if (c == '\n') out += indent;
    }
}

// An empty cell becomes null. A cell marked as a number is written as one only if its text also
// passes as a JSON number; otherwise it stays a string, so that the document remains valid JSON.
Json row_json(const std::vector<TableCell>& cells) {
    Json row = Json::array();
    for (const auto& cell : cells) {
        if (cell.text.empty())
            row.push_back(nullptr);
        else if (cell.is_number && is_json_number_text(cell.text))
            row.push_back(json_number_text(cell.text));
        else
            row.push_back(std::string(cell.text));
    }
    return row;
}

// The tables in the writer's layout. Rows are written one at a time, never
// held as one tree: a table may hold most of a large certificate.
std::string json_of(const std::vector<CertificateTable>& tables) {
    std::string out = "{\n   \"tables\": [";
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const auto& table = tables[t];
        Json columns = Json::array();
        for (const auto& column : table.columns)
            columns.push_back({{"header", column.header},
                               {"quantity", column.quantity},
                               {"refType", column.ref_type},
                               {"part", column.part},
                               {"unit", column.unit}});
        // From the second table on, the comma that ends the previous object is written here, so no
        // comma follows the last one.
        out += t > 0 ? ",\n      {\n         \"path\": " : "\n      {\n         \"path\": ";
        out += write_json(Json(table.path));
        out += ",\n         \"columns\": ";
        append_at_depth(out, write_json(columns), 3);
        out += ",\n         \"rows\": ";
        // The brackets depend on row_count while the rows come from for_each_row, so the two must
        // agree. With no rows "[]" is complete at once; otherwise the first row opens the bracket
        // and the check after the loop closes it.
        if (table.row_count == 0) out += "[]";
        bool first = true;
        table.for_each_row([&](const std::vector<TableCell>& cells) {
            out += first ? "[\n            " : ",\n            ";
            first = false;
            // Depth 4 gives 12 spaces, matching the indent written in front of each row above.
            append_at_depth(out, write_json(row_json(cells)), 4);
        });
        if (table.row_count > 0) out += "\n         ]";
        out += "\n      }";
    }
    out += tables.empty() ? "]\n}" : "\n   ]\n}";
    return out;
}

// For "cert" the names are cert.xlsx, cert.tables.json, or cert.table1.csv, cert.table2.csv and so
// on. Without tables the CSV form yields no file, whereas the other two still yield one.
std::vector<OutputFile> outputs(const std::vector<CertificateTable>& tables, const std::string& format,
                                const std::string& stem) {
    if (format == "xlsx") return {{stem + ".xlsx", xlsx_workbook(tables)}};
    if (format == "json") return {{stem + ".tables.json", json_of(tables) + "\n"}};
    std::vector<OutputFile> files;
    for (std::size_t i = 0; i < tables.size(); ++i)
        files.push_back({stem + ".table" + std::to_string(i + 1) + ".csv", csv_of(tables[i])});
    return files;
}

}  // namespace

int dcc_tables(const Arguments& arguments, Streams streams) {
    const auto parser = tables_parser();
    const ParseResult parsed = parser.parse(arguments, streams.out, streams.err);
    if (!parsed) return parsed.exit_status;
    const std::string input = parsed->value("input_file");
    CertificateData data;
    try {
        // Only unreadable input is turned into a status here; other exceptions pass on to the
        // caller.
        data = read_input_certificate(input);
    } catch (const UnreadableInput& unreadable) {
        streams.err << "dcc-tables: " << unreadable.what() << "\n";
        return EXIT_UNREADABLE;
    }
    // The unit as written is the fallback when no readable form comes back, so a header does not
    // lose its unit.
    const auto tables = certificate_tables(data, parsed->value("lang"), [](const std::string& unit) {
        std::string readable = render::readable_unit(unit);
        return readable.empty() ? unit : readable;
    });
    // This is a notice and not a failure: the run goes on and can still end with 0.
    if (tables.empty()) streams.err << "dcc-tables: '" << input << "' holds no table of quantities.\n";

    // Every output is made before the first is written.
    const auto files = outputs(tables, parsed->value("format"), fs::path(input).stem().string());
    const std::string output = parsed->value("output");
    if (is_standard_output(output)) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            // The previous table already ended its last line, so this extra CRLF shows up as one
            // empty line between two tables.
            if (i > 0 && parsed->value("format") == "csv") streams.out << "\r\n";
            streams.out << files[i].content;
        }
        streams.out << std::flush;
        return 0;
    }
    std::error_code error;
    // The error code keeps this call from throwing and is not looked at; whether the folder exists
    // afterwards is what counts, which also covers one that was there before.
    fs::create_directories(output, error);
    if (!fs::is_directory(output)) throw RuntimeError("The output folder '" + output + "' cannot be made.");
    for (const auto& path : write_into_folder(output, files))
        streams.out << "Table data exported to \"" << path.lexically_normal().string() << "\"\n";
    return 0;
}

}  // namespace calyra::cli
